# The shipped builds (IMGWATERMARK_SPLIT_DEBUG=ON, with pack.sh's
# CMAKE_BUILD_TYPE=Release): the module and the command-line host are
# compiled with debug information, which is moved after the link into
# FILE.debug beside FILE; FILE itself is stripped and names FILE.debug in its
# .gnu_debuglink section, where gdb and other debuggers look (the same folder
# or a .debug/ folder below it). The .debug files are installed only as the
# `debug` component, which `cmake --install` leaves out unless asked:
#   cmake --install BUILD --component debug --prefix DIR
option(IMGWATERMARK_SPLIT_DEBUG "Strip the module and the host, keeping their debug information in FILE.debug" OFF)

if(IMGWATERMARK_SPLIT_DEBUG)
  add_compile_options(-g)
  foreach(tool CMAKE_OBJCOPY CMAKE_STRIP)
    if(NOT ${tool})
      message(FATAL_ERROR "IMGWATERMARK_SPLIT_DEBUG needs ${tool} (binutils)")
    endif()
  endforeach()
endif()

# imgwatermark_split_debug(TARGET DESTINATION): after TARGET is linked, its
# debug information goes to FILE.debug and FILE is stripped; FILE.debug is
# installed into DESTINATION as the `debug` component. Nothing without
# IMGWATERMARK_SPLIT_DEBUG.
function(imgwatermark_split_debug target destination)
  if(NOT IMGWATERMARK_SPLIT_DEBUG)
    return()
  endif()
  set(file "$<TARGET_FILE:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "${file}" "${file}.debug"
    COMMAND "${CMAKE_STRIP}" --strip-unneeded "${file}"
    COMMAND ${CMAKE_COMMAND} -E chdir "$<TARGET_FILE_DIR:${target}>"
            "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug" "${file}"
    COMMENT "Moving the debug information of ${target} into its .debug file"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "$<TARGET_FILE:${target}>.debug")
  install(FILES "${file}.debug" DESTINATION "${destination}" COMPONENT debug EXCLUDE_FROM_ALL)
endfunction()
