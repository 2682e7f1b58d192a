/*
 * Checks the parser and both orders against two tab-separated case files and against tables
 * written out here. read_tsv turns a file into rows, and the conformance tests count the rows they
 * handle so that a shortened file cannot pass unnoticed. The remaining tests build versions with
 * v, which reports a parse failure but lets the test go on.
 */
#include "platform/semver/semver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tovina::semver {
namespace {

// A file that cannot be opened is reported here and yields no rows, so the totals in the calling
// test fail as well. Blank lines and lines that start with '#' are skipped.
std::vector<std::vector<std::string>> read_tsv(const std::string& name) {
  std::ifstream in(std::string(TOVINA_TEST_DATA_DIR) + "/semver/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) fields.push_back(f);
    // getline does not deliver an empty field after the last tab. A valid row without pre-release
    // and build ends in two tabs: the loop finds six fields, and this adds the seventh.
    if (line.back() == '\t') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}

// Puts the identifier list back into the dotted form of the case file; an empty list gives an
// empty string, matching an empty column.
std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "." : "") + ids[i];
  return out;
}

// A text that does not parse marks the test as failed and stands in as 0.0.0, so the caller still
// has a value to compare.
Version v(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r) << text << ": " << r.error();
  return r.value_or(Version{});
}

// The columns are the verdict, the text and, for valid rows, major, minor, patch, pre-release and
// build.
TEST(SemverConformance, ParseCasesMatchTheirExpectedFields) {
  int valid = 0, invalid = 0, too_large = 0;
  for (const auto& row : read_tsv("parse.tsv")) {
    // Must be a fatal assertion, because row[0] and row[1] are read right after it.
    ASSERT_GE(row.size(), 2u);
    const std::string& text = row[1];
    auto r = parse(text);
    if (row[0] == "invalid") {
      EXPECT_FALSE(r) << "accepted invalid " << text;
      ++invalid;
      continue;
    }
    ASSERT_EQ(row[0], "valid");
    ASSERT_EQ(row.size(), 7u) << text;
    // The 64-bit limit has 20 digits, so a major number with more cannot fit, even though the row
    // is marked valid.
    if (row[2].size() > 20) {
      // Numbers are 64-bit: a core beyond that is refused with a clear reason, not wrapped.
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error(), "major version number is too large (the limit is 18446744073709551615)");
      ++too_large;
      continue;
    }
    ASSERT_TRUE(r) << text << ": " << r.error();
    // Numbers are compared as text, which spares the test a conversion of its own that could
    // overflow.
    EXPECT_EQ(std::to_string(r->major), row[2]) << text;
    EXPECT_EQ(std::to_string(r->minor), row[3]) << text;
    EXPECT_EQ(std::to_string(r->patch), row[4]) << text;
    EXPECT_EQ(join(r->pre), row[5]) << text;
    EXPECT_EQ(join(r->build), row[6]) << text;
    // The printed form must give back the input exactly, so nothing may be lost or normalized on
    // the way.
    EXPECT_EQ(r->to_string(), text);
    ++valid;
  }
  std::cout << "semver parse.tsv: " << valid << " valid accepted, " << invalid
            << " invalid refused, " << too_large << " valid beyond 64 bits refused\n";
  // The row beyond 64 bits is counted among the 91 valid ones: 90 accepted plus 1 refused.
  EXPECT_EQ(valid + too_large, 91);
  EXPECT_EQ(invalid, 65);
  EXPECT_EQ(too_large, 1);
}

// A row holds a left version, an operator and a right version. Both argument orders are tried,
// which catches a comparison that favours one side.
TEST(SemverConformance, PrecedenceCasesHoldBothWays) {
  int less = 0, equal = 0, differ = 0;
  for (const auto& row : read_tsv("precedence.tsv")) {
    ASSERT_EQ(row.size(), 3u);
    const Version a = v(row[0]);
    const Version b = v(row[2]);
    if (row[1] == "<") {
      EXPECT_LT(compare_precedence(a, b), 0) << row[0] << " < " << row[2];
      EXPECT_GT(compare_precedence(b, a), 0) << row[2] << " > " << row[0];
      // Build metadata may settle ties but must not overturn an order that precedence has already
      // decided.
      EXPECT_LT(compare_with_build(a, b), 0) << row[0] << " < " << row[2];
      ++less;
    } else if (row[1] == "=") {
      EXPECT_EQ(compare_precedence(a, b), 0) << row[0] << " = " << row[2];
      EXPECT_EQ(compare_precedence(b, a), 0) << row[2] << " = " << row[0];
      // Versions of equal precedence may still differ in their build part, so the fuller order has
      // to return zero exactly when the two are identical.
      EXPECT_EQ(compare_with_build(a, b) == 0, a == b) << row[0] << " vs " << row[2];
      ++equal;
    } else {
      // These rows state that the versions differ but not which is lower, so no direction is
      // checked.
      ASSERT_EQ(row[1], "!=");
      EXPECT_NE(compare_precedence(a, b), 0) << row[0] << " != " << row[2];
      EXPECT_NE(compare_precedence(b, a), 0) << row[2] << " != " << row[0];
      ++differ;
    }
  }
  std::cout << "semver precedence.tsv: " << less << " <, " << equal << " =, " << differ
            << " != pass\n";
  // Together the three totals account for 71 rows.
  EXPECT_EQ(less, 51);
  EXPECT_EQ(equal, 11);
  EXPECT_EQ(differ, 9);
}

struct ErrorCase {
  const char* name;
  // A string_view carries its length, so the nul_byte case can hold a zero byte: its 6 characters
  // are "1.2.3" and the zero.
  std::string_view text;
  const char* error;
};

TEST(SemverParse, FaultsAreDescribed) {
  const ErrorCase cases[] = {
      {"empty", "", "empty string, expected a semantic version"},
      {"leading_v", "v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"leading_space", " 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"trailing_space", "1.2.3 ", "unexpected character ' ' after patch version number"},
      {"missing_patch", "1.2", "unexpected end of input after minor version number, expected '.'"},
      {"letter_in_minor", "1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"leading_zero_major", "01.1.1", "invalid leading zero in major version number"},
      {"leading_zero_patch", "1.1.01", "invalid leading zero in patch version number"},
      {"leading_zero_pre", "1.2.3-alpha.010", "invalid leading zero in pre-release identifier"},
      {"empty_pre", "1.2.3-", "unexpected end of input while parsing pre-release identifier"},
      {"empty_pre_identifier", "1.0.0-alpha..1", "empty identifier in pre-release identifier"},
      {"empty_build_identifier", "1.1.2+.123", "empty identifier in build metadata"},
      {"second_plus", "9.8.7+meta+meta", "unexpected character '+' after build metadata"},
      {"fourth_part", "1.2.3.4", "unexpected character '.' after patch version number"},
      {"underscore_pre", "1.0.0-alpha_beta",
       "unexpected character '_' after pre-release identifier"},
      {"non_ascii_pre", "1.2.3-\xc3\xb1\xc3\xb8",
       "unexpected character '\xc3\xb1' while parsing pre-release identifier"},
      {"stray_byte", "1.2.3-a\xff", "unexpected character byte 0xFF after pre-release identifier"},
      {"nul_byte", std::string_view("1.2.3\0", 6),
       "unexpected character byte 0x00 after patch version number"},
      {"max_plus_one_major", "18446744073709551616.0.0",
       "major version number is too large (the limit is 18446744073709551615)"},
      {"max_plus_one_patch", "0.0.18446744073709551616",
       "patch version number is too large (the limit is 18446744073709551615)"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // Fatal, because error() is read next and has a meaning only for a failed parse.
    ASSERT_FALSE(r) << c.name;
    // The full message is compared, so a change of wording in the parser has to be made here too.
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// Uses the largest accepted value in the three positions; one more is refused in
// FaultsAreDescribed.
TEST(SemverParse, NumbersUpToTheSixtyFourBitLimitAreKept) {
  const Version max = v("18446744073709551615.18446744073709551615.18446744073709551615");
  EXPECT_EQ(max.major, 18446744073709551615ull);
  EXPECT_EQ(max.patch, 18446744073709551615ull);
  EXPECT_EQ(max.to_string(), "18446744073709551615.18446744073709551615.18446744073709551615");
  EXPECT_EQ(v("0.0.0").major, 0u);
}

// A hyphen after the first one belongs to an identifier, so "x-y" stays whole, and "007" keeps its
// zeros because build identifiers are stored as text.
TEST(SemverParse, IdentifiersAreSplitAtDots) {
  const Version x = v("1.0.0-alpha.1.x-y+build.007.sha");
  EXPECT_EQ(x.pre, (std::vector<std::string>{"alpha", "1", "x-y"}));
  EXPECT_EQ(x.build, (std::vector<std::string>{"build", "007", "sha"}));
}

// The first version must sort strictly before the second once build metadata counts.
struct OrderCase {
  const char* name;
  const char* lower;
  const char* higher;
};

TEST(SemverOrder, BuildMetadataBreaksPrecedenceTies) {
  const OrderCase cases[] = {
      {"empty_before_non_empty", "1.0.0", "1.0.0+0"},
      {"numeric_by_value", "1.0.0+2", "1.0.0+10"},
      {"numeric_before_alphanumeric", "1.0.0+99", "1.0.0+a"},
      {"ascii_order", "1.0.0+B", "1.0.0+a"},
      {"prefix_first", "1.0.0+a", "1.0.0+a.0"},
      {"precedence_before_build", "1.0.0-rc.1+zzz", "1.0.0"},
      {"patch_before_build", "1.0.0+999", "1.0.1"},
      {"leading_zero_equal_value_settled_by_text", "1.0.0+010", "1.0.0+10"},
  };
  // In the leading zero case, "010" and "10" tie by value, and the text comparison then puts "010"
  // first because '0' is below '1'.
  for (const auto& c : cases) {
    const Version a = v(c.lower);
    const Version b = v(c.higher);
    EXPECT_LT(compare_with_build(a, b), 0) << c.name;
    EXPECT_GT(compare_with_build(b, a), 0) << c.name;
    // The two must also be unequal as values, in line with the non-zero results above.
    EXPECT_FALSE(a == b) << c.name;
  }
  EXPECT_EQ(compare_with_build(v("1.0.0+x.7"), v("1.0.0+x.7")), 0);
  // The pair ordered in the table ties here, since precedence ignores build metadata.
  EXPECT_EQ(compare_precedence(v("1.0.0+010"), v("1.0.0+10")), 0);
}

TEST(SemverOrder, NumericIdentifiersOfAnyLengthCompareByValue) {
  // The first identifier is far too big for 64 bits; it wins because it has more digits.
  EXPECT_GT(compare_precedence(v("1.0.0-99999999999999999999999"), v("1.0.0-9999")), 0);
  // Both numbers lie just beyond the 64-bit limit and have 20 digits, so the last one decides, 6
  // against 7.
  EXPECT_LT(compare_precedence(v("1.0.0-18446744073709551616"), v("1.0.0-18446744073709551617")),
            0);
  // In "1.0.0--" the first hyphen opens the pre-release part and the second is the identifier
  // itself. It is not numeric, so even a huge number comes before it.
  EXPECT_LT(compare_precedence(v("1.0.0-99999999999999999999999"), v("1.0.0--")), 0);
}

TEST(SemverOrder, CoreNumbersCompareAsIntegersNotText) {
  // As text "10" would sort before "9".
  EXPECT_LT(compare_precedence(v("9.0.0"), v("10.0.0")), 0);
  // The neighbours at the top of the range would become equal if they passed through a double.
  EXPECT_LT(compare_precedence(v("0.0.18446744073709551614"), v("0.0.18446744073709551615")), 0);
}

}  // namespace
}  // namespace tovina::semver
