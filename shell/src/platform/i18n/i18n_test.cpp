#include "platform/i18n/i18n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace tovina::i18n {
namespace {

namespace fs = std::filesystem;

TEST(FillTest, PutsTheValuesInOrder) {
  struct Case {
    std::string text;
    std::initializer_list<std::string_view> values;
    std::string filled;
  };
  for (const Case& c : {
           Case{"Saved {} in {}.", {"“a.pdf”", "Downloads"}, "Saved “a.pdf” in Downloads."},
           Case{"{} of {}", {"2", "7"}, "2 of 7"},
           Case{"No matches", {}, "No matches"},
           Case{"{} and {}", {"one"}, "one and {}"},
           Case{"{}", {"{}", "x"}, "{}"},
           Case{"A .{} file", {""}, "A . file"},
       }) {
    EXPECT_EQ(fill(c.text, c.values), c.filled) << c.text;
  }
}

TEST(LocaleFolderTest, TheBundlesOwnElseThePrefixOne) {
  const fs::path root = fs::temp_directory_path() / ("i18n_test_" + std::to_string(::getpid()));
  const fs::path bundle = root / "lib" / "tovina-desktop";
  fs::create_directories(bundle);
  EXPECT_EQ(locale_folder_of(bundle / "tovina-desktop"), root / "share" / "locale");
  fs::create_directories(bundle / "share" / "locale");
  EXPECT_EQ(locale_folder_of(bundle / "tovina-desktop"), bundle / "share" / "locale");
  fs::remove_all(root);
}

TEST(TranslateTest, WithoutACatalogueTheEnglishTextItself) {
  const char* english = "Find in page";
  EXPECT_EQ(translate(english), english);
  EXPECT_STREQ(translate_plural("{} more file.", "{} more files.", 2), "{} more files.");
}

}  // namespace
}  // namespace tovina::i18n
