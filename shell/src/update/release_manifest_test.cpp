/*
 * Feeds manifests as JSON text through the reader and checks the values, the chosen package or the
 * exact failure text. Accepted input covers the single-package form, the version spellings and the
 * per-platform form; a table of faults covers refusals. Where a failure text comes from another
 * parser, the expected value is obtained by calling that parser, so these tests pin the passing on
 * of the text and not its wording.
 */
#include "update/release_manifest.h"

#include <gtest/gtest.h>

namespace tovina::update {
namespace {

// The key with the package kind comes first, which makes it the preferred one in the tests below.
const std::vector<std::string> kKeys = {"linux-x86_64-app", "linux-x86_64"};

TEST(ReleaseManifest, SinglePackageFormWithEveryField) {
  // Has all optional fields plus an unknown one, which must neither be refused nor lost.
  auto m = read_release_manifest(R"({"version":"2.1.0-rc.1+build.7","notes":"Fixes",
      "pub_date":"2026-12-01T10:00:00+01:00","url":"https://dl.test/a.tar.gz","signature":"SIG",
      "extra":{"ignored":true}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version.to_string(), "2.1.0-rc.1+build.7");
  EXPECT_EQ(m->notes, "Fixes");
  ASSERT_TRUE(m->pub_date);
  EXPECT_EQ(m->pub_date->year, 2026);
  // The offset is held in minutes: +01:00 is 1 * 60 + 0 = 60.
  EXPECT_EQ(m->pub_date->offset_minutes, 60);
  EXPECT_EQ(m->pub_date_text, "2026-12-01T10:00:00+01:00");
  EXPECT_FALSE(m->platforms);
  // The unknown field has no member of its own and can be reached through raw alone.
  EXPECT_EQ(m->raw["extra"]["ignored"], true);
  // Without platforms the keys play no part: the single package is returned for whatever keys are
  // asked.
  auto e = m->entry_for(kKeys);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->url.href(), "https://dl.test/a.tar.gz");
  EXPECT_EQ(e->signature, "SIG");
}

TEST(ReleaseManifest, VersionSpellings) {
  struct Case {
    const char* name;
    const char* json;
    const char* version;
  };
  // The stripping loops, so "vvv2.0.0" loses three letters and parses as 2.0.0. The row with name
  // shows that it stands in for version and gets the same stripping. Build metadata must survive,
  // since to_string is compared in full.
  const Case cases[] = {
      {"plain", R"({"version":"2.0.0","url":"https://d.test/p","signature":"S"})", "2.0.0"},
      {"one leading v", R"({"version":"v2.0.0","url":"https://d.test/p","signature":"S"})",
       "2.0.0"},
      {"several leading v", R"({"version":"vvv2.0.0","url":"https://d.test/p","signature":"S"})",
       "2.0.0"},
      {"name in its place", R"({"name":"v3.0.0","url":"https://d.test/p","signature":"S"})",
       "3.0.0"},
      {"build metadata kept", R"({"version":"0.1.0+nightly","url":"https://d.test/p",
          "signature":"S"})",
       "0.1.0+nightly"},
  };
  for (const auto& c : cases) {
    auto m = read_release_manifest(c.json);
    // Names the row in the message, as all rows share this line; ASSERT also keeps the next line
    // from reading a failed result.
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    EXPECT_EQ(m->version.to_string(), c.version) << c.name;
  }
}

TEST(ReleaseManifest, PlatformsFormChoosesTheFirstKeyOfOurs) {
  struct Case {
    const char* name;
    const char* platforms;
    const char* url;  // nullptr: the fallback failure
  };
  // In the row with both keys, linux-x86_64 is written first and also sorts first in the map, so
  // getting the app URL proves that the caller's order decides. The empty object must be told
  // apart from an absent one: it is accepted on reading and fails at entry_for.
  const Case cases[] = {
      {"only the plain key", R"({"linux-x86_64":{"url":"https://d.test/plain","signature":"S"}})",
       "https://d.test/plain"},
      {"both keys: the package kind wins",
       R"({"linux-x86_64":{"url":"https://d.test/plain","signature":"S"},
           "linux-x86_64-app":{"url":"https://d.test/app","signature":"S"}})",
       "https://d.test/app"},
      {"no key of ours", R"({"windows-x86_64":{"url":"https://d.test/w","signature":"S"}})",
       nullptr},
      {"empty platforms", R"({})", nullptr},
  };
  for (const auto& c : cases) {
    // Top-level url and signature are ignored in this form, even of the wrong type.
    auto m = read_release_manifest(std::string(R"({"version":"2.0.0","url":5,"signature":[],)") +
                                   R"("platforms":)" + c.platforms + "}");
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    // The ignored value is not stored either, so url stays unset in this form.
    EXPECT_FALSE(m->url) << c.name;
    auto e = m->entry_for(kKeys);
    // A null url in the row stands for the expected failure. Reading itself has succeeded by then;
    // entry_for is what reports that no key matched.
    if (c.url) {
      ASSERT_TRUE(e) << c.name << ": " << e.error();
      EXPECT_EQ(e->url.href(), c.url) << c.name;
    } else {
      ASSERT_FALSE(e) << c.name;
      EXPECT_EQ(e.error(),
                "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were "
                "found in the response `platforms` object")
          << c.name;
    }
  }
}

TEST(ReleaseManifest, FaultsAreRefusedWithTheirText) {
  // The texts are std::string and not const char* because many rows are put together from pkg or
  // from another parser's message.
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  };
  // A valid url and signature, added to rows about other fields so that the fault named in the row
  // is the one reported.
  const std::string pkg = R"("url":"https://d.test/p","signature":"S")";
  // Rows are compared with the exact text, so they also fix which check comes first. Giving both
  // version and name is a duplicate even with equal values. "2.0" fails because semver requires
  // three numbers, and "V2.0.0" because lower-case v alone is stripped. 2026-13-01 has a month 13.
  // The entry key a/b contains the character that separates steps in a JSON pointer, so a repeated
  // field must be found below such a key too. The windows entry without a signature spoils a
  // manifest whose linux entry is complete.
  const Case cases[] = {
      {"no version", "{" + pkg + "}", "missing field `version`"},
      {"version and name", R"({"version":"1.0.0","name":"1.0.0",)" + pkg + "}",
       "duplicate field `version`"},
      {"version twice", R"({"version":"1.0.0","version":"2.0.0",)" + pkg + "}",
       "duplicate field `version`"},
      {"notes twice", R"({"version":"1.0.0","notes":"a","notes":"b",)" + pkg + "}",
       "duplicate field `notes`"},
      {"version not a string", R"({"version":2,)" + pkg + "}",
       "invalid type: integer `2`, expected a string"},
      {"version not semver", R"({"version":"2.0",)" + pkg + "}", semver::parse("2.0").error()},
      {"upper-case V is not stripped", R"({"version":"V2.0.0",)" + pkg + "}",
       semver::parse("V2.0.0").error()},
      {"bad pub_date", R"({"version":"1.0.0","pub_date":"2026-13-01T00:00:00Z",)" + pkg + "}",
       "invalid value for `pub_date`: " + rfc3339::parse_date_time("2026-13-01T00:00:00Z").error()},
      {"pub_date without offset",
       R"({"version":"1.0.0","pub_date":"2026-12-01T00:00:00",)" + pkg + "}",
       "invalid value for `pub_date`: " + rfc3339::parse_date_time("2026-12-01T00:00:00").error()},
      {"pub_date not a string", R"({"version":"1.0.0","pub_date":7,)" + pkg + "}",
       "invalid type: integer `7`, expected a string"},
      {"no url", R"({"version":"1.0.0","signature":"S"})",
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"1.0.0","url":"https://d.test/p"})",
       "the `signature` field was not set on the updater response"},
      {"relative url", R"({"version":"1.0.0","url":"/p","signature":"S"})",
       "relative URL without a base"},
      {"signature not a string", R"({"version":"1.0.0","url":"https://d.test/p","signature":1})",
       "invalid type: integer `1`, expected a string"},
      {"platforms not an object", R"({"version":"1.0.0","platforms":[]})",
       "invalid type: sequence, expected a map"},
      {"entry not an object", R"({"version":"1.0.0","platforms":{"linux-x86_64":"x"}})",
       "invalid type: string \"x\", expected struct PlatformEntry"},
      {"entry without url", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"S"}}})",
       "missing field `url`"},
      {"entry without signature",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://d.test/p"}}})",
       "missing field `signature`"},
      {"entry url twice",
       R"({"version":"1.0.0","platforms":{"a/b":{"url":"https://d.test/p","url":"https://d.test/q","signature":"S"}}})",
       "duplicate field `url`"},
      {"other platform's entry broken",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://d.test/p","signature":"S"},
           "windows-x86_64":{"url":"https://d.test/w"}}})",
       "missing field `signature`"},
      {"not an object", R"("2.0.0")",
       "invalid type: string \"2.0.0\", expected struct UpdateManifest"},
  };
  for (const auto& c : cases) {
    auto m = read_release_manifest(c.json);
    // Reading an error from a success would be wrong, so a row that is accepted by mistake ends
    // the test here.
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error(), c.error) << c.name;
  }
}

// An endpoint may answer with an HTML page. The text must be the JSON reader's own, with nothing
// put in front, so it is compared with a direct call on the same input.
TEST(ReleaseManifest, TextThatIsNotJsonGivesTheReadersText) {
  auto m = read_release_manifest("<html><body>Not here</body></html>");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), json::read("<html><body>Not here</body></html>").error());
}

TEST(ReleaseManifest, QuotedList) {
  // No keys still give the brackets; the separator is written from the second key on, so a single
  // key has none.
  EXPECT_EQ(quoted_list({}), "[]");
  const std::vector<std::string> one = {"a"};
  EXPECT_EQ(quoted_list(one), "[\"a\"]");
  EXPECT_EQ(quoted_list(kKeys), "[\"linux-x86_64-app\", \"linux-x86_64\"]");
}

}  // namespace
}  // namespace tovina::update
