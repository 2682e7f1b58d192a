# tovina_add_test(name SOURCES a.cpp b.cpp LIBS x y): a GoogleTest binary registered with CTest.
function(tovina_add_test name)
  if(NOT TOVINA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TOVINA_SHARED_DIR="${TOVINA_SHARED_DIR}"
                                             TOVINA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
