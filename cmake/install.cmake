# What `cmake --install` puts under the prefix.
#
# Everywhere: the module, the header and the command-line host. On Linux also
# a CMake package (find_package(velmora-imgwatermark CONFIG) giving
# velmora::imgwatermark) and a pkg-config file, all relocatable. On Windows
# the prefix becomes the SDK folder a customer unpacks: the DLL and the host
# in bin/, the MinGW import library (.dll.a), an MSVC import library (.lib)
# and the export list (.def) in lib/, the header, and the C# declarations.
# The licence and the third-party notices go along everywhere, in
# share/doc/velmora-imgwatermark/ (in the SDK folder too).
# Test programs, the sample maker and the benchmark are never installed.
#
# The SDK archive packs that folder as velmora-imgwatermark-<version>-<platform>
# with the folder of that name at its top: the target sdk-zip on Windows
# (<platform> win64), sdk-tarball elsewhere (a .tar.gz; <platform>
# linux-<processor>, e.g. linux-x86_64). With IMGWATERMARK_SPLIT_DEBUG the
# same target writes <name>-debug.zip or .tar.gz, the .debug files in the
# same layout, which unpacked over the folder puts each beside its module.
include(GNUInstallDirs)

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(default_platform win64)
elseif(WIN32)
  set(default_platform win32)
else()
  set(default_platform "linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(IMGWATERMARK_SDK_PLATFORM "${default_platform}" CACHE STRING "The platform part of the SDK archive's name")
set(IMGWATERMARK_SDK_NAME "velmora-imgwatermark-${PROJECT_VERSION}-${IMGWATERMARK_SDK_PLATFORM}")

# imgwatermark_sdk_archive(TARGET EXTENSION TAR_FLAGS FORMAT): TARGET installs
# the prefix afresh into sdk/<name>/ and packs it as <name>.<EXTENSION>, and
# the debug component (when there is one) as <name>-debug.<EXTENSION>.
function(imgwatermark_sdk_archive target extension flags format)
  set(stage "${CMAKE_BINARY_DIR}/sdk")
  set(archives "${CMAKE_BINARY_DIR}/${IMGWATERMARK_SDK_NAME}.${extension}")
  set(commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}" "${stage}-debug"
    COMMAND ${CMAKE_COMMAND} --install "${CMAKE_BINARY_DIR}" --prefix "${stage}/${IMGWATERMARK_SDK_NAME}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${archives}"
    COMMAND ${CMAKE_COMMAND} -E chdir "${stage}"
            ${CMAKE_COMMAND} -E tar ${flags} "${archives}" --format=${format} "${IMGWATERMARK_SDK_NAME}")
  if(IMGWATERMARK_SPLIT_DEBUG)
    set(debug "${CMAKE_BINARY_DIR}/${IMGWATERMARK_SDK_NAME}-debug.${extension}")
    list(APPEND archives "${debug}")
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} --install "${CMAKE_BINARY_DIR}" --component debug
              --prefix "${stage}-debug/${IMGWATERMARK_SDK_NAME}"
      COMMAND ${CMAKE_COMMAND} -E rm -f "${debug}"
      COMMAND ${CMAKE_COMMAND} -E chdir "${stage}-debug"
              ${CMAKE_COMMAND} -E tar ${flags} "${debug}" --format=${format} "${IMGWATERMARK_SDK_NAME}")
  endif()
  add_custom_target(${target} ${commands}
    BYPRODUCTS ${archives}
    COMMENT "Packing ${IMGWATERMARK_SDK_NAME}.${extension}"
    VERBATIM)
  add_dependencies(${target} velmora-imgwatermark)
  if(TARGET imgwatermark)
    add_dependencies(${target} imgwatermark)
  endif()
endfunction()

set(IMGWATERMARK_NOTICES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt")
install(FILES ${IMGWATERMARK_NOTICES} DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora-imgwatermark")

set(IMGWATERMARK_HEADER "${PROJECT_SOURCE_DIR}/include/imgwatermark.h")
set_target_properties(velmora-imgwatermark PROPERTIES EXPORT_NAME imgwatermark)
if(TARGET imgwatermark)
  # The installed host finds the module installed beside it.
  if(APPLE)
    set_target_properties(imgwatermark PROPERTIES INSTALL_RPATH "@loader_path/../${CMAKE_INSTALL_LIBDIR}")
  elseif(NOT WIN32)
    set_target_properties(imgwatermark PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS imgwatermark RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

if(WIN32)
  install(TARGETS velmora-imgwatermark
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  install(FILES "${IMGWATERMARK_DEF_FILE}" DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  if(IMGWATERMARK_MSVC_IMPORT_LIB)
    install(FILES "${IMGWATERMARK_MSVC_IMPORT_LIB}" DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(FILES "${IMGWATERMARK_HEADER}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  install(FILES "${PROJECT_SOURCE_DIR}/bindings/csharp/ImgWatermark.cs" DESTINATION bindings/csharp)

  imgwatermark_sdk_archive(sdk-zip zip cf zip)
  return()
endif()

set(IMGWATERMARK_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/velmora-imgwatermark")
install(TARGETS velmora-imgwatermark EXPORT velmora-imgwatermark-targets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${IMGWATERMARK_HEADER}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT velmora-imgwatermark-targets NAMESPACE velmora::
  FILE velmora-imgwatermark-targets.cmake DESTINATION "${IMGWATERMARK_CMAKE_DIR}")

include(CMakePackageConfigHelpers)
configure_file("${PROJECT_SOURCE_DIR}/cmake/package/velmora-imgwatermark-config.cmake.in"
  "${CMAKE_BINARY_DIR}/package/velmora-imgwatermark-config.cmake" @ONLY)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/velmora-imgwatermark-config-version.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/package/velmora-imgwatermark-config.cmake"
              "${CMAKE_BINARY_DIR}/package/velmora-imgwatermark-config-version.cmake"
  DESTINATION "${IMGWATERMARK_CMAKE_DIR}")

# pkg-config: the prefix is found from the .pc file's own place.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "velmora-imgwatermark.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH IMGWATERMARK_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" IMGWATERMARK_PC_TO_PREFIX "${IMGWATERMARK_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/package/velmora-imgwatermark.pc.in"
  "${CMAKE_BINARY_DIR}/package/velmora-imgwatermark.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/velmora-imgwatermark.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

imgwatermark_sdk_archive(sdk-tarball tar.gz czf pax)
