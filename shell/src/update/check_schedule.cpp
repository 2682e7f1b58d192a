/*
 * Decides when the next check is due and how the bar changes after each event. checked() moves
 * both times forward, whatever was found, and offered_ remembers the version in the bar so that
 * only a real change is reported.
 */
#include "update/check_schedule.h"

#include <algorithm>
#include <utility>

namespace tovina::update {

CheckPlan::CheckPlan(CheckSchedule schedule, WallTime started)
    : schedule_(schedule), last_(started), next_(started + schedule.first_delay) {}

bool CheckPlan::due(WallTime now) const {
  return now >= next_ || now < last_;
}

std::chrono::milliseconds CheckPlan::wait(WallTime now) const {
  if (due(now)) return std::chrono::milliseconds(0);
  // Rounded up, so a fraction of a millisecond does not become a zero wait before the check is
  // due.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_ - now);
  return std::min<std::chrono::milliseconds>(left, kLongestWait);
}

BarChange CheckPlan::checked(WallTime now, const CheckFound& found) {
  last_ = now;
  next_ = now + schedule_.period;
  using K = CheckFound::Kind;
  switch (found.kind) {
    case K::Update:
      if (offered_ == found.version) return {};
      offered_ = found.version;
      return {BarChange::Kind::Show, found.version};
    case K::NoUpdate:
    case K::Off:
      // Hides only when something was offered, and forgets it in the same step.
      if (!std::exchange(offered_, std::nullopt)) return {};
      return {BarChange::Kind::Hide, {}};
    case K::Failed:
    case K::Skipped:
      return {};
  }
  return {};
}

BarChange CheckPlan::not_now() {
  offered_.reset();
  return {BarChange::Kind::Hide, {}};
}

BarChange CheckPlan::install_started() {
  offered_.reset();
  return {BarChange::Kind::Hide, {}};
}

}  // namespace tovina::update
