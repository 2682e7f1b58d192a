// Default settings of the sanitizer runtimes, linked into every program of a sanitizer build.
extern "C" {

const char* __asan_default_options() {
  return "detect_leaks=1";
}

const char* __lsan_default_options() {
  return "print_suppressions=0";
}

// No built-in list as for the leak checker: the file, by its path in the source tree.
const char* __ubsan_default_options() {
  return "print_stacktrace=1:suppressions=" TOVINA_UBSAN_SUPPRESSIONS;
}

// System caches only, each with its reason: shell/src/common/lsan.supp.
const char* __lsan_default_suppressions() {
  return
#include "sanitizer/lsan_suppressions.inc"
      ;
}

}  // extern "C"
