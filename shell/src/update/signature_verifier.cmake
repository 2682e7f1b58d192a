# Included from shell/src/update/CMakeLists.txt; paths are relative to this file.
add_library(tovina_signature_verifier STATIC ${CMAKE_CURRENT_LIST_DIR}/signature_verifier.cpp)
target_link_libraries(tovina_signature_verifier PUBLIC tovina_common PRIVATE tovina_minisign
                                                tovina_base64 tovina_semver)
if(TOVINA_FUZZ)
  target_compile_options(tovina_signature_verifier PRIVATE -fsanitize=fuzzer-no-link)
endif()

if(TOVINA_FUZZ)
  add_executable(signature_verifier_fuzz ${CMAKE_CURRENT_LIST_DIR}/signature_verifier_fuzz.cpp)
  target_link_libraries(signature_verifier_fuzz PRIVATE tovina_signature_verifier)
  target_compile_options(signature_verifier_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(signature_verifier_fuzz PRIVATE -fsanitize=fuzzer)
endif()

if(TOVINA_TESTS AND TARGET tovina_minisign_tool)
  tovina_add_test(signature_verifier_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_verifier_test.cpp
    LIBS tovina_signature_verifier tovina_base64 tovina_minisign_tool)
endif()

if(TOVINA_TESTS AND TARGET tovina_minisign_tool)
  # A program run on demand, not a test.
  add_executable(signature_verifier_benchmark
                 ${CMAKE_CURRENT_LIST_DIR}/signature_verifier_benchmark.cpp)
  target_link_libraries(signature_verifier_benchmark PRIVATE tovina_signature_verifier
                        tovina_base64 tovina_minisign_tool)
endif()
