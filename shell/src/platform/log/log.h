// The shell's log: GLib's structured log under the domain and identifier "tovina-desktop".
// A line reaches the systemd journal when standard error is connected to it (a desktop
// session starts applications that way; read it with `journalctl --user -t tovina-desktop`),
// and standard error otherwise, one line per entry: "tovina-desktop[PID]: text" (with
// "warning: " or "debug: " before the text at those levels).
//
// Info lines are what an administrator needs (start, failures, update passes, decisions);
// debug lines appear only with set_verbose(true). Callers never pass a token, a cookie or
// page content; addresses go through loggable_url().
//
// Threads: every function is safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tovina::log {

inline constexpr char kDomain[] = "tovina-desktop";

// Routes GLib's log through the shell's writer; entries of other domains keep GLib's default
// treatment. Call once at start, before any thread logs.
void install_writer();
void set_verbose(bool verbose);
bool verbose();

// `event` names the kind of entry in the journal field TOVINA_EVENT ("start", "update", ...).
void info(std::string_view event, std::string_view text);
void warning(std::string_view event, std::string_view text);
void debug(std::string_view event, std::string_view text);

// An address as the log may show it: scheme, host, port and path; no user name, password,
// query or fragment (they may carry secrets). Text that is no URL gives "(not a URL)".
std::string loggable_url(std::string_view address);

// Lets through at most `burst` entries per `window`; the first entry let through after some
// were held back says how many.
class RateLimit {
 public:
  RateLimit(int burst, std::chrono::seconds window) : burst_(burst), window_(window) {}
  // Whether to log now, and how many entries were held back since the last one logged.
  struct Verdict {
    bool log = false;
    std::uint64_t held_back = 0;
  };
  Verdict admit(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  std::mutex mutex_;
  int burst_;
  std::chrono::seconds window_;
  std::chrono::steady_clock::time_point window_start_{};
  int used_ = 0;
  std::uint64_t held_back_ = 0;
};

}  // namespace tovina::log
