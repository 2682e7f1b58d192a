// What a running download's bar says about it: how much has arrived, of how much, and how
// long the rest will take ("3.2 MB of 10 MB — 5 seconds left"), redrawn at a pace the eye can
// follow rather than once per chunk of data.
//
// Threads: pure functions and a plain value, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovina::webview::downloads {

using Clock = std::chrono::steady_clock;

// A size in the desktop's decimal units: "512 bytes", "3.2 MB", "10 MB", "1.5 GB". One
// decimal below ten of a unit, none from ten up. `decimal_mark` is the locale's ("," in
// German).
std::string size_text(std::uint64_t bytes, std::string_view decimal_mark = ".");

// "5 seconds left", "2 minutes left", "1 hour left": seconds below a minute, then whole
// minutes (rounded up) up to an hour and a half, then hours.
std::string time_left_text(std::chrono::seconds left);

// The line under a running download: "3.2 MB of 10 MB — 5 seconds left"; without an estimate
// yet "3.2 MB of 10 MB"; with an unknown total (0) the size so far alone.
std::string progress_text(std::uint64_t received, std::uint64_t total,
                          std::optional<std::chrono::seconds> left,
                          std::string_view decimal_mark = ".");

// What a redraw shows.
struct ProgressView {
  double fraction = -1;  // below zero when the total is unknown
  std::string text;
};

// Follows one download's arrivals: says when the bar is due a redraw (at most one per
// kRedrawInterval, however many chunks arrive) and estimates the time left from the recent
// rate.
class ProgressPace {
 public:
  static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
  // No estimate before the rate has been seen this long: the first chunks come in bursts.
  static constexpr auto kSettleTime = std::chrono::seconds(1);

  explicit ProgressPace(std::string decimal_mark = ".") : decimal_mark_(std::move(decimal_mark)) {}

  // What to show after `received` bytes of `total` (0: unknown) at `now`, or nothing when the
  // last redraw was less than kRedrawInterval ago. The first call always shows.
  std::optional<ProgressView> update(Clock::time_point now, std::uint64_t received,
                                     std::uint64_t total);

  // The time the rest will take at the recent rate, once there is one.
  std::optional<std::chrono::seconds> time_left(std::uint64_t received, std::uint64_t total) const;

 private:
  std::string decimal_mark_;
  std::optional<Clock::time_point> first_;
  std::optional<Clock::time_point> last_;
  std::uint64_t first_received_ = 0;
  std::uint64_t last_received_ = 0;
  double rate_ = 0;  // bytes per second, smoothed
  bool rated_ = false;
};

}  // namespace tovina::webview::downloads
