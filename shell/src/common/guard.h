// The edges where C code or a thread's own loop calls ours (GLib sources, curl callbacks,
// worker threads): an exception must not unwind through them, so each edge has one guard.
//
// Threads: any. The report is one line on standard error, the shell's only diagnostic channel.
#pragma once

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

namespace tovina {

// The text of the exception being handled ("unknown error" when it is no std::exception).
// Call only inside a catch block; the text lives as long as that exception.
inline const char* handled_exception_text() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Writes "Tovina Desktop: <what> failed: <text>" as one line. Call only inside a catch block.
inline void report_handled_exception(std::string_view what) noexcept {
  const char* text = handled_exception_text();
  std::fprintf(stderr, "Tovina Desktop: %.*s failed: ", static_cast<int>(what.size()), what.data());
  for (const char* p = text; *p != '\0'; ++p)
    std::fputc(*p == '\n' || *p == '\r' ? ' ' : *p, stderr);
  std::fputc('\n', stderr);
}

// Runs f; an exception it throws is reported and ends there. Returns whether f returned.
template <class F>
bool run_guarded(std::string_view what, F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    report_handled_exception(what);
    return false;
  }
}

}  // namespace tovina
