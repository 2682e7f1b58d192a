// The rules of the background update check: when it runs, and what the main window's bar
// shows after it. Plain values in, plain decisions out; the driver (daily_check.h) does the
// waiting, the checking and the showing.
//
// The check runs a little after start, then once a period (a day). Times are the wall clock,
// so a laptop that slept through the night still checks once it wakes: the driver wakes at
// least every kLongestWait and asks whether the check is due. A clock set back is taken as a
// day gone by, so a check never waits longer than a period of real time after it.
//
// "Not now" hides the bar until the next check, which offers the update again.
//
// Threads: none of its own; the driver uses it on the user-interface thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tovina::update {

using WallTime = std::chrono::system_clock::time_point;

struct CheckSchedule {
  std::chrono::milliseconds first_delay;
  std::chrono::milliseconds period;
};

// This build's schedule (CMake cache values TOVINA_UPDATE_CHECK_FIRST_DELAY_S and
// TOVINA_UPDATE_CHECK_PERIOD_S, defined in a unit of their own so a build with other values
// recompiles only that one).
CheckSchedule build_check_schedule();

inline constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(1);

// What one check found.
struct CheckFound {
  // Skipped: a pass of the user's runs, it will tell. Off: updates are switched off here.
  enum class Kind { Update, NoUpdate, Failed, Skipped, Off };
  Kind kind = Kind::NoUpdate;
  std::string version;  // with Update: the release's version
};

// What the bar does after a step.
struct BarChange {
  enum class Kind { Keep, Show, Hide };
  Kind kind = Kind::Keep;
  std::string version;  // with Show
  friend bool operator==(const BarChange&, const BarChange&) = default;
};

class CheckPlan {
 public:
  CheckPlan(CheckSchedule schedule, WallTime started);

  // Whether the check should run now.
  bool due(WallTime now) const;
  // How long the driver waits before it asks due() again: until the check is due, at most
  // kLongestWait, never less than nothing.
  std::chrono::milliseconds wait(WallTime now) const;

  // A check has ended at `now` with what it found; the next one is a period later.
  BarChange checked(WallTime now, const CheckFound& found);
  // The user chose "Not now".
  BarChange not_now();
  // The user chose to install: the bar's offer is taken up; the pass says the rest.
  BarChange install_started();
  // The version the bar offers now, if it shows.
  const std::optional<std::string>& offered() const { return offered_; }

 private:
  CheckSchedule schedule_;
  WallTime last_;  // the start, then the end of the last check
  WallTime next_;
  std::optional<std::string> offered_;
};

}  // namespace tovina::update
