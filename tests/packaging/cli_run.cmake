# Helpers of the command-line host's script tests (cli_unicode.cmake,
# cli_text_rule.cmake), which set COMMAND ([emulator;]imgwatermark) and DIR.
#   run(EXPECTED_RC ARGS...)  runs the host in DIR; sets out and err
#   expect_same(A B)          the files DIR/A and DIR/B are equal

function(run expect_rc)
  execute_process(COMMAND ${COMMAND} ${ARGN} WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${expect_rc}")
    message(FATAL_ERROR "imgwatermark ${ARGN}: exit status ${rc}, expected ${expect_rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_same a b)
  file(SHA256 "${DIR}/${a}" ha)
  file(SHA256 "${DIR}/${b}" hb)
  if(NOT ha STREQUAL hb)
    message(FATAL_ERROR "${b} differs from ${a}")
  endif()
endfunction()
