# Runs a program and checks its exit status and what it wrote to standard error:
#   cmake -DEXE=<program> [-DEMULATOR=<wine>] -DARGS=<a;b> -DSTATUS=<n> -DERROR=<regex> -P expect_exit.cmake
# For tests that need both at once (ctest's own properties check one or the other).
execute_process(COMMAND ${EMULATOR} ${EXE} ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, wanted ${STATUS}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "${ERROR}")
  message(FATAL_ERROR "standard error does not match \"${ERROR}\": ${err}")
endif()
