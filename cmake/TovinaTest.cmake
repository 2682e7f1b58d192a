# tovina_add_test(name SOURCES a.cpp b.cpp LIBS x y [LABELS l] [EMULATOR cmd args...]
#                 [PROPERTIES prop value ...])
# A GoogleTest binary whose cases CTest finds by listing them, each its own CTest test.
# EMULATOR is the command every case (and the listing) runs under, for example a private
# X server or keyring session; PROPERTIES are set on every case.
function(tovina_add_test name)
  if(NOT TOVINA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;EMULATOR;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The test program's own code compiles without optimisation, in about half the time (most of
  # a build is GoogleTest's and JSON's templates in test files); the libraries under test keep
  # the build's level, so the tests still run what ships. Fortified calls need optimisation.
  target_compile_options(${name} PRIVATE
                         $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0 -U_FORTIFY_SOURCE>)
  # TOVINA_VERSION_SETTING: the version this build was configured with, which every version
  # the shell reports must equal.
  target_compile_definitions(${name} PRIVATE TOVINA_TEST_DATA_DIR="${TOVINA_TEST_DATA_DIR}"
                                             TOVINA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             TOVINA_VERSION_SETTING="${TOVINA_VERSION}")
  if(T_EMULATOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${T_EMULATOR}")
  endif()
  # Each case is named by its row's name (the instantiation's name generator) or, for a typed
  # suite, its instantiation's prefix and index, never by a printout of the parameter.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES
                       PROPERTIES LABELS "${T_LABELS}" ${T_PROPERTIES})
endfunction()
