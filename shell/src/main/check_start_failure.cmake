# cmake -DCASE=<thread|display> -DEXE=<shell variant> -P check_start_failure.cmake
# A start-up failure: its one line on standard error, its exit status, nothing on standard
# output. "thread": the context thread cannot be started. "display": the application cannot be
# built because no display can be opened.
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")
set(ENV{GDK_BACKEND} "x11")
if(CASE STREQUAL "thread")
  set(expected_status 101)
  set(expected_err "^unable to create thread with 8MiB stack: [^\n]+ \\(os error [0-9]+\\)\n$")
elseif(CASE STREQUAL "display")
  set(expected_status 1)
  set(expected_err "^error while running Tovina Desktop: [^\n]+\n$")
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
execute_process(COMMAND ${EXE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 30)
if(NOT status EQUAL expected_status)
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}; stderr: ${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: ${out}")
endif()
if(NOT err MATCHES "${expected_err}")
  message(FATAL_ERROR "standard error was [${err}], expected one line matching [${expected_err}]")
endif()
