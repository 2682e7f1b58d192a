#include "browser/find_position.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::webview {
namespace {

using Step = FindPosition::Step;

// One event of a find bar's life: a search asked for (a step) and what WebKit answered
// (a count, or 0 for "not found").
struct Event {
  Step step;
  unsigned matches;
  std::string shown;
};

TEST(FindPosition, FollowsTheStepsThroughTheMatches) {
  const unsigned many = FindPosition::kMaxMatches + 1;
  const std::vector<std::pair<std::string, std::vector<Event>>> cases = {
      {"forward and wrapping round",
       {{Step::Fresh, 3, "1 of 3"},
        {Step::Next, 1, "2 of 3"},
        {Step::Next, 1, "3 of 3"},
        {Step::Next, 1, "1 of 3"}}},
      {"backward from the first goes to the last",
       {{Step::Fresh, 3, "1 of 3"}, {Step::Previous, 1, "3 of 3"}, {Step::Previous, 1, "2 of 3"}}},
      {"a new text starts again at the first",
       {{Step::Fresh, 5, "1 of 5"}, {Step::Next, 1, "2 of 5"}, {Step::Fresh, 2, "1 of 2"}}},
      {"nothing found, then found again",
       {{Step::Fresh, 0, "No matches"}, {Step::Next, 0, "No matches"}, {Step::Fresh, 1, "1 of 1"}}},
      {"a step after nothing was found starts at the first",
       {{Step::Fresh, 0, "No matches"}, {Step::Next, 4, "1 of 4"}}},
      // What WebKit reports for a step is the one match it moved to, not the total.
      {"a step's own count is not the total",
       {{Step::Fresh, 4, "1 of 4"},
        {Step::Next, 1, "2 of 4"},
        {Step::Previous, 1, "1 of 4"},
        {Step::Previous, 1, "4 of 4"}}},
      {"too many to count",
       {{Step::Fresh, many, "1 of more than 1000"},
        {Step::Next, 1, "2 of more than 1000"},
        {Step::Previous, 1, "1 of more than 1000"},
        {Step::Previous, 1, "1 of more than 1000"}}},
  };
  for (const auto& [name, events] : cases) {
    FindPosition position;
    EXPECT_EQ(position.text(), "") << name;
    for (std::size_t i = 0; i < events.size(); ++i) {
      position.expect(events[i].step);
      if (events[i].matches == 0)
        position.not_found();
      else
        position.found(events[i].matches);
      EXPECT_EQ(position.text(), events[i].shown) << name << ", event " << i;
    }
    position.clear();
    EXPECT_EQ(position.text(), "") << name << ", cleared";
  }
}

}  // namespace
}  // namespace tovina::webview
