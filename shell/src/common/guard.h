// The edges where C code or a thread's own loop calls ours (GLib sources, curl callbacks,
// worker threads): an exception must not unwind through them, so each edge has one guard.
//
// Threads: any. The report is one line on standard error, the shell's only diagnostic channel.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <string_view>
#include <type_traits>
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

// The name a guarded callback reports under, fixed at compile time so that the guarded
// callback is still a plain function pointer.
template <std::size_t N>
struct EdgeName {
  char text[N]{};
  consteval EdgeName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace guard_detail {

template <EdgeName What, auto F, auto Fallback, class Signature>
struct CallbackEdge;

template <EdgeName What, auto F, auto Fallback, class R, class... A, bool NoThrow>
struct CallbackEdge<What, F, Fallback, R (*)(A...) noexcept(NoThrow)> {
  static R call(A... args) noexcept {
    try {
      return F(args...);
    } catch (...) {
      report_handled_exception(What.view());
      using Alternative = decltype(Fallback);
      if constexpr (std::is_null_pointer_v<Alternative>) {
        if constexpr (!std::is_void_v<R>) return R{};
      } else if constexpr (std::is_invocable_v<Alternative, A...>) {
        static_assert(std::is_nothrow_invocable_r_v<R, Alternative, A...>,
                      "the fallback runs where nothing may throw");
        return Fallback(args...);
      } else {
        return static_cast<R>(Fallback);
      }
    }
  }
};

}  // namespace guard_detail

// A C callback (GLib signal handler, source function, async-ready callback) behind the one
// guard: `guarded<"the print handler", on_print>` has on_print's signature, reports an
// exception from it under that name, and answers as the caller can live with: the zero of
// the result type (FALSE, nullptr, G_SOURCE_REMOVE), the value given as `Fallback`, or what
// `Fallback(args...)` returns when it is a function of the same arguments that cannot throw
// (to cancel what the callback was to settle).
template <EdgeName What, auto F, auto Fallback = nullptr>
inline constexpr auto guarded = &guard_detail::CallbackEdge<What, F, Fallback, decltype(F)>::call;

}  // namespace tovina
