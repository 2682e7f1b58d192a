#include "browser/spelling_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::webview {
namespace {

TEST(SpellingLanguages, LocaleNamesBecomeDictionaryNames) {
  struct Case {
    std::vector<std::string> locale_names, expected;
  };
  const std::vector<Case> cases = {
      {{"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}, {"de_AT"}},
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US"}},
      // LANGUAGE=fr:en_GB: preference order kept, each language once.
      {{"fr", "en_GB.UTF-8", "en_GB", "en", "C"}, {"fr", "en_GB"}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr_RS"}},
      {{"pt_BR", "pt_PT", "pt"}, {"pt_BR", "pt_PT"}},
      {{"es_419.UTF-8", "es_419", "es"}, {"es_419"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
      // Nothing that could name a file elsewhere or is not a language at all.
      {{"../../etc", "en_US/../x", "EN_us", "english", "e"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelling_languages(c.locale_names), c.expected)
        << ::testing::PrintToString(c.locale_names);
  }
}

}  // namespace
}  // namespace tovina::webview
