# Included from shell/src/update/CMakeLists.txt; paths are relative to this file.
add_library(tovina_signature_verifier STATIC ${CMAKE_CURRENT_LIST_DIR}/signature_verifier.cpp)
target_link_libraries(tovina_signature_verifier PUBLIC tovina_common PRIVATE tovina_minisign
                                                tovina_base64 tovina_semver)
