/*
 * Tests the check plan with made-up times, so nothing here waits or reads the clock. The first
 * tests ask due() and wait() at chosen moments around the first delay, the period and a clock set
 * back. The table of bar cases then plays a list of steps on one plan and compares the change each
 * step returns.
 */
#include "update/check_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovina::update {
namespace {

using namespace std::chrono_literals;
using K = CheckFound::Kind;
using B = BarChange::Kind;

// A fixed time, well clear of zero, so that cases can also step back before the start.
const WallTime kStart = WallTime(std::chrono::hours(24 * 20000));
const CheckSchedule kDaily{5min, 24h};

struct WaitCase {
  const char* name;
  std::chrono::milliseconds since_start;  // when the driver asks
  bool due;
  std::chrono::milliseconds wait;
};

class CheckPlanWait : public ::testing::TestWithParam<WaitCase> {};

// Both answers are checked at the same moment because they must agree: the wait is zero exactly
// when the check is due.
TEST_P(CheckPlanWait, first_check_waits_the_first_delay) {
  const WaitCase& c = GetParam();
  CheckPlan plan(kDaily, kStart);
  EXPECT_EQ(plan.due(kStart + c.since_start), c.due);
  EXPECT_EQ(plan.wait(kStart + c.since_start), c.wait);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckPlanWait,
                         ::testing::Values(WaitCase{"at_start", 0ms, false, 5min},
                                           WaitCase{"a_minute_in", 1min, false, 4min},
                                           WaitCase{"one_ms_before", 5min - 1ms, false, 1ms},
                                           WaitCase{"at_the_delay", 5min, true, 0ms},
                                           WaitCase{"long_after_a_sleep", 30h, true, 0ms},
                                           WaitCase{"clock_set_back", -1s, true, 0ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckPlan, after_a_check_the_next_is_a_period_later_and_waits_are_capped) {
  CheckPlan plan(kDaily, kStart);
  // The check ends two seconds after it fell due, which shows that the next period counts from the
  // end of the check and not from the planned time.
  const WallTime checked = kStart + 5min + 2s;
  // A failed check also moves the plan on by a full period; there is no earlier retry.
  plan.checked(checked, {K::Failed, {}});
  EXPECT_FALSE(plan.due(checked + 1s));
  // A day is waited for in steps, so a machine that slept wakes to a due check.
  EXPECT_EQ(plan.wait(checked + 1s), kLongestWait);
  // With ten minutes left, less than the one-hour cap, the wait is the exact remainder.
  EXPECT_EQ(plan.wait(checked + 24h - 10min), 10min);
  EXPECT_FALSE(plan.due(checked + 24h - 1ms));
  EXPECT_TRUE(plan.due(checked + 24h));
  // A clock set back before the last check counts as a day gone by.
  EXPECT_TRUE(plan.due(checked - 1min));
}

// The cap only shortens waits; delays of a few seconds must come out unchanged, not stretched to
// an hour.
TEST(CheckPlan, a_short_schedule_waits_its_own_period) {
  CheckPlan plan({2s, 6s}, kStart);
  EXPECT_EQ(plan.wait(kStart), 2s);
  plan.checked(kStart + 2s, {K::NoUpdate, {}});
  EXPECT_EQ(plan.wait(kStart + 2s), 6s);
}

// A step of the user's or a check's, and what the bar must do after it.
struct Step {
  enum class Do { Check, NotNow, Install } what;
  CheckFound found{};
  BarChange bar;
};

// The steps run in order on the same plan, so each expected change depends on the steps before it.
struct BarCase {
  const char* name;
  std::vector<Step> steps;
};

class CheckPlanBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(CheckPlanBar, shows_what_the_checks_found) {
  CheckPlan plan(kDaily, kStart);
  WallTime now = kStart;
  int i = 0;
  for (const Step& s : GetParam().steps) {
    BarChange got;
    switch (s.what) {
      case Step::Do::Check:
        // The time moves on a day per check to keep it running forward; whether the check was due
        // is not asked here.
        now += 24h;
        got = plan.checked(now, s.found);
        break;
      case Step::Do::NotNow:
        got = plan.not_now();
        break;
      case Step::Do::Install:
        got = plan.install_started();
        break;
    }
    // The step's index is added to the message because one case may hold several steps of the same
    // kind.
    EXPECT_EQ(got.kind, s.bar.kind) << "step " << i;
    EXPECT_EQ(got.version, s.bar.version) << "step " << i;
    ++i;
  }
}

// Expects Show, so it fits only where no offer of 1.4.0 stands: at the start, or after the offer
// was cleared.
const Step kFound140{Step::Do::Check, {K::Update, "1.4.0"}, {B::Show, "1.4.0"}};
// The same finding while 1.4.0 is already offered; the bar is kept and no version is returned.
const Step kFoundAgain{Step::Do::Check, {K::Update, "1.4.0"}, {B::Keep, {}}};
const Step kNotNow{Step::Do::NotNow, {}, {B::Hide, {}}};

// The failed check is followed by kFoundAgain to show that the offer outlived the failure: had it
// been forgotten, the last step would return Show. After "Not now" or an install the same finding
// must return Show again.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckPlanBar,
    ::testing::Values(
        BarCase{"update_found_shows_it", {kFound140}},
        BarCase{"same_version_again_keeps_the_bar", {kFound140, kFoundAgain}},
        BarCase{"newer_version_replaces_the_offer",
                {kFound140, {Step::Do::Check, {K::Update, "1.5.0"}, {B::Show, "1.5.0"}}}},
        BarCase{"not_now_hides_until_the_next_check", {kFound140, kNotNow, kFound140}},
        BarCase{"nothing_found_shows_nothing", {{Step::Do::Check, {K::NoUpdate, {}}, {}}}},
        BarCase{"release_withdrawn_hides_the_bar",
                {kFound140, {Step::Do::Check, {K::NoUpdate, {}}, {B::Hide, {}}}}},
        BarCase{"updates_switched_off_hide_the_bar",
                {kFound140, {Step::Do::Check, {K::Off, {}}, {B::Hide, {}}}}},
        BarCase{"failed_check_keeps_the_bar",
                {kFound140, {Step::Do::Check, {K::Failed, {}}, {}}, kFoundAgain}},
        BarCase{"failed_check_shows_nothing", {{Step::Do::Check, {K::Failed, {}}, {}}}},
        BarCase{"skipped_while_a_pass_runs_keeps_the_bar",
                {kFound140, {Step::Do::Check, {K::Skipped, {}}, {}}}},
        BarCase{"install_takes_the_offer_and_a_later_check_offers_again",
                {kFound140, {Step::Do::Install, {}, {B::Hide, {}}}, kFound140}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovina::update
