# Included from this folder's CMakeLists.txt; paths are relative to this file.
add_library(tovina_secure_values STATIC ${CMAKE_CURRENT_LIST_DIR}/secure_values.cpp)
target_link_libraries(tovina_secure_values PUBLIC tovina_secret_service tovina_common)

if(TOVINA_TESTS)
  # Every case runs in a private session with a real, unlocked Secret Service of its own;
  # the rule cases on the in-memory store simply do not use it.
  set(_secure_values_saved_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/keyring/run-with-keyring.sh)
  tovina_add_test(secure_values_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/secure_values_test.cpp
                  LIBS tovina_secure_values tovina_keyring_client_testing LABELS keyring)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_secure_values_saved_emulator}")
  unset(_secure_values_saved_emulator)
endif()
