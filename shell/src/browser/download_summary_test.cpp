#include "browser/download_summary.h"

#include <gtest/gtest.h>

namespace tovina::webview::downloads {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(DownloadSummary, CountsTheSavedFiles) {
  EXPECT_EQ(saved_summary_text(3, "Downloads"), "3 downloads saved in Downloads");
  EXPECT_EQ(saved_summary_text(1, "Downloads"), "1 download saved in Downloads");
}

// (what happens at which second: held or not, or a restart; whether the bar is over then)
TEST(DownloadSummary, TheBarLeavesAfterItsTimeUnlessHeld) {
  struct Event {
    milliseconds at;
    enum { Check, Held, Restart } what;
    bool over;
  };
  const std::vector<std::pair<const char*, std::vector<Event>>> cases = {
      {"let alone",
       {{milliseconds(9'900), Event::Check, false}, {milliseconds(10'000), Event::Check, true}}},
      {"held for a while, then let go",
       {{milliseconds(8'000), Event::Held, false},
        {milliseconds(12'000), Event::Held, false},
        {milliseconds(21'900), Event::Check, false},
        {milliseconds(22'000), Event::Check, true}}},
      {"held past its time",
       {{milliseconds(30'000), Event::Held, false}, {milliseconds(39'000), Event::Check, false}}},
      {"one more download saved",
       {{milliseconds(5'000), Event::Restart, false},
        {milliseconds(14'900), Event::Check, false},
        {milliseconds(15'000), Event::Check, true}}},
  };
  for (const auto& [name, events] : cases) {
    const Clock::time_point shown{};
    BarLifetime life(shown);
    for (const Event& e : events) {
      if (e.what == Event::Restart) {
        life.restart(shown + e.at);
        continue;
      }
      EXPECT_EQ(life.over(shown + e.at, e.what == Event::Held), e.over)
          << name << " at " << e.at.count() << " ms";
    }
  }
}

}  // namespace
}  // namespace tovina::webview::downloads
