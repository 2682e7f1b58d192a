# cmake -DEXE=<tovina-desktop-failing-context> -P check_failing_context.cmake
# The context builder fails: one line on standard error, exit status 101, and no display is
# needed because nothing is shown (DISPLAY is cleared to prove it).
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")
execute_process(COMMAND ${EXE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 30)
if(NOT status EQUAL 101)
  message(FATAL_ERROR "exit status ${status}, expected 101; stderr: ${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: ${out}")
endif()
set(expected "the generated application context panicked during its creation: built-in value did not parse\n")
if(NOT err STREQUAL expected)
  message(FATAL_ERROR "standard error was [${err}], expected [${expected}]")
endif()
