// Failures are values: every fallible operation returns Result<T>, whose error is the
// system's own message text, passed on unchanged to the page or the user.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovina {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected<std::string>(std::string(message));
}

// "{description} (os error {number})", the form every operating-system error takes.
std::string os_error_text(int errnum);

}  // namespace tovina

// Propagates a failure of a Result-returning expression; yields its value otherwise.
#define TOVINA_TRY(expr)                                                  \
  ({                                                                      \
    auto&& _tovina_r = (expr);                                            \
    if (!_tovina_r) return std::unexpected(std::move(_tovina_r).error()); \
    std::move(_tovina_r).value();                                         \
  })
