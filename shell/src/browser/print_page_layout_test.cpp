/*
 * Checks how `@page` declarations become millimetres and a paper request, using tables of inputs.
 * The first test feeds single lengths to page_length_mm; the layout tests pass whole JSON objects
 * to page_layout and look at margins, paper and orientation. Accepted and refused inputs stand
 * side by side, and a refused one shows as an empty optional.
 */
#include "browser/print_page_layout.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovina::webview {
namespace {

TEST(PageLengthMm, ConvertsTheUnitsASheetIsMeasuredIn) {
  // An inch is 25.4 mm, 72pt, 6pc or 96px, and 40q is 10 mm. A number without a unit counts only
  // when it is zero: "0" gives 0, "5" gives nothing.
  const struct {
    const char* css;
    std::optional<double> mm;
  } cases[] = {
      {"18mm", 18},
      {"2cm", 20},
      {"1in", 25.4},
      {"72pt", 25.4},
      {"6pc", 25.4},
      {"96px", 25.4},
      {"40q", 10},
      {"0", 0},
      {" 12.5MM ", 12.5},
      {"10%", std::nullopt},
      {"auto", std::nullopt},
      {"-1mm", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"3em", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = page_length_mm(c.css);
    // Fatal on purpose: once both sides agree on having a value, *c.mm below is only read when it
    // exists.
    ASSERT_EQ(got.has_value(), c.mm.has_value()) << c.css;
    if (got) {
      EXPECT_NEAR(*got, *c.mm, 1e-9) << c.css;
    }
  }
}

TEST(PageLayout, TakesEachMarginTheRuleGives) {
  const PageLayout l = page_layout(
      R"({"margin-top": "18mm", "margin-right": "1cm", "margin-bottom": "0", "margin-left": "auto"})");
  EXPECT_EQ(l.margin_top_mm, 18);
  EXPECT_EQ(l.margin_right_mm, 10);
  EXPECT_EQ(l.margin_bottom_mm, 0);
  EXPECT_EQ(l.margin_left_mm, std::nullopt);
  EXPECT_EQ(l.paper, std::nullopt);
  EXPECT_FALSE(l.landscape);
}

TEST(PageLayout, ReadsNamedAndMeasuredSizes) {
  const struct {
    const char* size;
    const char* name;  // nullptr: no paper asked for
    double width, height;
    // Orientation is kept apart from the measures: "letter landscape" still gives 215.9 by 279.4
    // with the flag set, and "210mm 100mm" is wider than high without it. One length makes a
    // square.
    bool landscape;
  } cases[] = {
      {"A4", "iso_a4", 210, 297, false},
      {"letter landscape", "na_letter", 215.9, 279.4, true},
      {"landscape A5", "iso_a5", 148, 210, true},
      {"210mm 100mm", "", 210, 100, false},
      {"5in", "", 127, 127, false},
      {"landscape", nullptr, 0, 0, true},
      {"auto", nullptr, 0, 0, false},
      {"A4 sideways", nullptr, 0, 0, false},
  };
  for (const auto& c : cases) {
    const PageLayout l = page_layout(std::string(R"({"size": ")") + c.size + "\"}");
    EXPECT_EQ(l.landscape, c.landscape) << c.size;
    ASSERT_EQ(l.paper.has_value(), c.name != nullptr) << c.size;
    if (!l.paper) continue;
    EXPECT_EQ(l.paper->name, c.name) << c.size;
    EXPECT_NEAR(l.paper->width_mm, c.width, 1e-9) << c.size;
    EXPECT_NEAR(l.paper->height_mm, c.height, 1e-9) << c.size;
  }
}

TEST(PageLayout, LeavesEverythingToTheDialogForWhatIsNotAnObject) {
  // The last text is a valid object, but its margin is a number and not a string, so it counts as
  // not given.
  for (const char* text : {"", "null", "[]", "{", R"({"margin-top": 18})"}) {
    const PageLayout l = page_layout(text);
    EXPECT_EQ(l.margin_top_mm, std::nullopt) << text;
    EXPECT_EQ(l.paper, std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tovina::webview
