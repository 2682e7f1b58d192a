/*
 * Pins the UTF-8 helpers at their limits with tables of named byte strings, where the name is
 * printed when a row fails. Validation and lossy conversion see the same kinds of damage, and the
 * lossy results are passed back through the validator. The trimming tests cover the whole
 * whitespace set, its lookalikes and broken sequences at the ends.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::text {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf8, AcceptsWellFormedAndRejectsEveryMalformedKind) {
  // Rows stand on both sides of each limit: F4 8F BF BF is U+10FFFF and F4 90 80 80 would be
  // 0x110000; ED 9F BF is U+D7FF and ED A0 80 would be the surrogate 0xD800. The explicit length
  // in the last row keeps the zero byte from ending the string.
  const std::vector<Utf8Case> cases = {
      {"empty", "", true},
      {"ascii", "https://example.com", true},
      {"two_byte", "\xC3\xA9", true},
      {"three_byte", "\xE2\x80\xA6", true},
      {"four_byte", "\xF0\x9F\x98\x80", true},
      {"highest_code_point", "\xF4\x8F\xBF\xBF", true},
      {"one_past_highest", "\xF4\x90\x80\x80", false},
      {"last_before_surrogates", "\xED\x9F\xBF", true},
      {"first_surrogate", "\xED\xA0\x80", false},
      {"last_surrogate", "\xED\xBF\xBF", false},
      {"overlong_nul", "\xC0\x80", false},
      {"overlong_three_byte", "\xE0\x80\xAF", false},
      {"overlong_four_byte", "\xF0\x8F\xBF\xBF", false},
      {"lone_continuation", "a\x80", false},
      {"truncated_at_end", "ab\xE2\x80", false},
      {"truncated_then_ascii", "\xE2\x80z", false},
      {"invalid_lead_f8", "\xF8\x88\x80\x80\x80", false},
      {"ff_byte", "\xFF", false},
      {"nul_is_valid", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
  }
}

TEST(UnicodeWhitespace, TrimsEveryWhiteSpaceCodePointAtBothEnds) {
  const std::vector<std::string> white = {"\t",           "\n",           "\v",
                                          "\f",           "\r",           " ",
                                          "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                          "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                          "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                          "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                          "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                          "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                          "\xE3\x80\x80"};
  // Guards the list itself: 5 controls from U+0009, then U+0020, U+0085, U+00A0, U+1680, 11 from
  // U+2000 and 5 more make 25.
  ASSERT_EQ(white.size(), 25u);
  for (const auto& w : white) {
    // The doubled character in front makes the leading loop run more than once, and the space
    // inside "a b" has to stay.
    EXPECT_EQ(trim_unicode_whitespace(w + w + "a b" + w), "a b") << testing::PrintToString(w);
  }
}

TEST(UnicodeWhitespace, KeepsLookalikesThatAreNotWhiteSpace) {
  const std::vector<std::pair<const char*, std::string>> kept = {
      {"zero_width_space", "\xE2\x80\x8B"},          {"byte_order_mark", "\xEF\xBB\xBF"},
      {"mongolian_vowel_separator", "\xE1\xA0\x8E"}, {"nul", std::string(1, '\0')},
      {"information_separator_1c", "\x1C"},
  };
  for (const auto& [name, s] : kept) {
    // With the lookalike at both ends, each trimming loop has to stop at its first character.
    EXPECT_EQ(trim_unicode_whitespace(s + "x" + s), s + "x" + s) << name;
  }
}

TEST(UnicodeWhitespace, EdgeInputs) {
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  // The leading loop uses up the whole text, so the trailing loop starts on an empty view.
  EXPECT_EQ(trim_unicode_whitespace(" \xE3\x80\x80\t "), "");
  EXPECT_EQ(trim_unicode_whitespace("inner  \xC2\xA0 kept"), "inner  \xC2\xA0 kept");
  // A trailing fragment of a sequence is not white space and stops the trim.
  EXPECT_EQ(trim_unicode_whitespace(" a\x80 "), "a\x80");
  // E2 80 wants a third continuation byte but meets a space, so nothing decodes at the front and
  // the trim stops there.
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80 a"), "\xE2\x80 a");
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  // The number of marks follows the scanner. E2 80 is a good start that breaks off, hence one
  // mark. ED cannot be followed by A0, so ED, A0 and 80 are replaced one by one, hence three.
  const std::vector<std::pair<const char*, std::pair<std::string, std::string>>> cases = {
      {"valid_kept",
       {"a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"}},
      {"nul_kept", {std::string("a\0b", 3), std::string("a\0b", 3)}},
      {"lone_continuation", {"a\x80z", "a" + r + "z"}},
      {"two_continuations_two_marks", {"\x80\x80", r + r}},
      {"truncated_three_byte_one_mark", {"\xE2\x80z", r + "z"}},
      {"truncated_at_end", {"ab\xF0\x9F\x98", "ab" + r}},
      {"overlong_each_byte", {"\xC0\x80", r + r}},
      {"surrogate_each_byte", {"\xED\xA0\x80", r + r + r}},
      {"above_highest_each_byte", {"\xF4\x90\x80\x80", r + r + r + r}},
      {"invalid_lead", {"\xFFx", r + "x"}},
      {"lead_then_lead", {"\xE2\xC3\xA9", r + "\xC3\xA9"}},
  };
  for (const auto& [name, c] : cases) {
    const std::string out = utf8_lossy(c.first);
    EXPECT_EQ(out, c.second) << name;
    EXPECT_TRUE(is_valid_utf8(out)) << name;
  }
}

TEST(AsciiLower, LowersOnlyAsciiLetters) {
  // C3 89 is a capital E with an acute accent, which must pass through unchanged.
  EXPECT_EQ(ascii_lower("HTTPS://Ex\xC3\x89"), "https://ex\xC3\x89");
  // These four characters sit just outside A to Z and a to z, so a range that is off by one would
  // change them.
  EXPECT_EQ(ascii_lower("@[`{"), "@[`{");
}

TEST(Quoted, CurlyDoubleQuotesAroundTheText) {
  EXPECT_EQ(quoted("report.pdf"), "\xE2\x80\x9Creport.pdf\xE2\x80\x9D");
  EXPECT_EQ(quoted(""), "\xE2\x80\x9C\xE2\x80\x9D");
}

}  // namespace
}  // namespace tovina::text
