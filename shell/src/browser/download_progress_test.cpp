#include "browser/download_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::webview::downloads {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(DownloadProgress, SizesInDecimalUnits) {
  const struct {
    std::uint64_t bytes;
    const char* mark;
    std::string shown;
  } cases[] = {
      {0, ".", "0 bytes"},
      {1, ".", "1 byte"},
      {999, ".", "999 bytes"},
      {1000, ".", "1.0 kB"},
      {3'200'000, ".", "3.2 MB"},
      {3'200'000, ",", "3,2 MB"},
      {9'940'000, ".", "9.9 MB"},
      // Rounded as shown: never "10.0", never "1000 kB".
      {9'960'000, ".", "10 MB"},
      {999'600, ".", "1.0 MB"},
      {10'000'000, ".", "10 MB"},
      {156'400'000, ".", "156 MB"},
      {1'073'741'824, ".", "1.1 GB"},
      {2'500'000'000'000, ".", "2.5 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes, c.mark), c.shown) << c.bytes;
}

TEST(DownloadProgress, TimeLeftInTheUnitThatFits) {
  const struct {
    seconds left;
    std::string shown;
  } cases[] = {
      {seconds(0), "1 second left"},       {seconds(1), "1 second left"},
      {seconds(5), "5 seconds left"},      {seconds(59), "59 seconds left"},
      {seconds(60), "1 minute left"},      {seconds(61), "2 minutes left"},
      {seconds(5400), "90 minutes left"},  {seconds(5401), "2 hours left"},
      {seconds(3 * 3600), "3 hours left"},
  };
  for (const auto& c : cases) EXPECT_EQ(time_left_text(c.left), c.shown) << c.left.count();
}

TEST(DownloadProgress, TextSaysWhatIsKnown) {
  EXPECT_EQ(progress_text(3'200'000, 10'000'000, seconds(5)),
            "3.2 MB of 10 MB \u2014 5 seconds left");
  EXPECT_EQ(progress_text(3'200'000, 10'000'000, std::nullopt), "3.2 MB of 10 MB");
  EXPECT_EQ(progress_text(3'200'000, 0, seconds(5)), "3.2 MB");
}

// A fast download delivers thousands of chunks a second; the bar is redrawn ten times.
TEST(DownloadProgress, RedrawsAtMostTenTimesASecond) {
  ProgressPace pace;
  const Clock::time_point start{};
  std::vector<int> shown_at;  // milliseconds
  for (int ms = 0; ms <= 1000; ++ms) {
    if (pace.update(start + milliseconds(ms), ms * 65'536ull, 1ull << 30)) shown_at.push_back(ms);
  }
  ASSERT_FALSE(shown_at.empty());
  EXPECT_EQ(shown_at.front(), 0) << "the first chunk is shown at once";
  EXPECT_EQ(shown_at.size(), 11u);
  for (std::size_t i = 1; i < shown_at.size(); ++i)
    EXPECT_GE(shown_at[i] - shown_at[i - 1], 100) << "redraw " << i;
  // A chunk after a pause is shown at once.
  EXPECT_TRUE(pace.update(start + milliseconds(1500), 1001 * 65'536ull, 1ull << 30));
}

TEST(DownloadProgress, EstimatesTheTimeLeftOnceTheRateIsKnown) {
  const std::uint64_t total = 10'000'000;
  ProgressPace pace(",");
  const Clock::time_point start{};
  std::vector<std::string> texts;
  std::vector<double> fractions;
  // 1 MB a second, a chunk every 10 ms.
  for (int ms = 0; ms <= 4000; ms += 10) {
    if (auto view = pace.update(start + milliseconds(ms), ms * 1000ull, total)) {
      texts.push_back(view->text);
      fractions.push_back(view->fraction);
    }
  }
  ASSERT_EQ(texts.size(), 41u);
  EXPECT_EQ(texts[5], "500 kB of 10 MB") << "no estimate before the rate is known";
  EXPECT_EQ(texts[20], "2,0 MB of 10 MB \u2014 8 seconds left");
  EXPECT_EQ(texts[40], "4,0 MB of 10 MB \u2014 6 seconds left");
  EXPECT_DOUBLE_EQ(fractions[40], 0.4);

  // The rate halves: within a few seconds the estimate follows.
  std::string later;
  for (int ms = 4010; ms <= 12000; ms += 10) {
    if (auto view = pace.update(start + milliseconds(ms), 4'000'000 + (ms - 4000) * 500ull, total))
      later = view->text;
  }
  EXPECT_EQ(later, "8,0 MB of 10 MB \u2014 4 seconds left");
}

TEST(DownloadProgress, AnUnknownTotalShowsTheSizeSoFar) {
  ProgressPace pace;
  const Clock::time_point start{};
  pace.update(start, 0, 0);
  auto view = pace.update(start + seconds(2), 3'000'000, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->text, "3.0 MB");
  EXPECT_LT(view->fraction, 0);
}

}  // namespace
}  // namespace tovina::webview::downloads
