/*
 * Feeds lists of locale names to page_languages and compares the whole result, order included.
 * Each row of kRows becomes a test of its own, named after the row.
 */
#include "browser/page_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::webview {
namespace {

struct Row {
  const char* name;
  std::vector<std::string> locale_names;
  std::vector<std::string> expected;
};

class PageLanguages : public ::testing::TestWithParam<Row> {};

TEST_P(PageLanguages, AreTagsInTheLocalesOrder) {
  EXPECT_EQ(page_languages(GetParam().locale_names), GetParam().expected);
}

// "sr_RS.UTF-8@latin" is cut at the dot and "sr_RS@latin" at the "@", so both fall together with
// "sr_RS". An empty list and one of only "C" or "POSIX" end in the same fallback.
const Row kRows[] = {
    {"German_with_its_fallbacks", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
    {"C_locale_is_English", {"C.UTF-8", "C"}, {"en-US"}},
    {"POSIX_alone_is_English", {"POSIX"}, {"en-US"}},
    {"nothing_is_English", {}, {"en-US"}},
    {"modifier_dropped_and_listed_once",
     {"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr", "C"},
     {"sr-RS", "sr"}},
    {"LANGUAGE_list_keeps_its_order",
     {"fr_CH.UTF-8", "fr_CH", "fr", "en_GB", "en", "C"},
     {"fr-CH", "fr", "en-GB", "en"}},
};

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Table, PageLanguages, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovina::webview
