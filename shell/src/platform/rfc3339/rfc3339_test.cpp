/*
 * Tests the three timestamp parsers in two ways. The conformance tests run the cases of JSON files
 * through run_file, which compares only accepted or refused, and then check how many cases of each
 * kind ran. The other tests use inputs written here to check field values, exact error texts and
 * the leap-second rule.
 */
#include "platform/rfc3339/rfc3339.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace tovina::rfc3339 {
namespace {

// Cases run, sorted by the verdict the file expects and not by what the parser answered.
struct Counts {
  int valid = 0;
  int invalid = 0;
};

// Runs every string case of one JSON Schema format file through `accepts`.
template <class F>
Counts run_file(const std::string& name, F accepts) {
  std::ifstream in(std::string(TOVINA_TEST_DATA_DIR) + "/rfc3339/" + name, std::ios::binary);
  // EXPECT and not ASSERT, because fatal googletest assertions need a function that returns void.
  EXPECT_TRUE(in) << name;
  const auto groups = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  Counts counts;
  for (const auto& group : groups) {
    for (const auto& test : group.at("tests")) {
      // The parsers take only text, so cases with numbers, null or other JSON values have nothing
      // to test and are not counted.
      if (!test.at("data").is_string()) continue;
      const std::string data = test.at("data").get<std::string>();
      const bool valid = test.at("valid").get<bool>();
      EXPECT_EQ(accepts(data), valid)
          << name << ": " << test.at("description") << " [" << data << "]";
      ++(valid ? counts.valid : counts.invalid);
    }
  }
  std::cout << "rfc3339 " << name << ": " << counts.valid << " valid, " << counts.invalid
            << " invalid cases checked\n";
  return counts;
}

TEST(Rfc3339Conformance, DateTimeCases) {
  const Counts c = run_file("date-time.json",
                            [](const std::string& s) { return parse_date_time(s).has_value(); });
  // The fixed totals make the test fail when cases are added to or lost from the data file; with
  // no cases at all, the loop alone would pass.
  EXPECT_EQ(c.valid, 8);
  EXPECT_EQ(c.invalid, 19);
}

TEST(Rfc3339Conformance, FullDateCases) {
  const Counts c =
      run_file("date.json", [](const std::string& s) { return parse_full_date(s).has_value(); });
  EXPECT_EQ(c.valid, 17);
  EXPECT_EQ(c.invalid, 58);
}

TEST(Rfc3339Conformance, FullTimeCases) {
  const Counts c =
      run_file("time.json", [](const std::string& s) { return parse_full_time(s).has_value(); });
  EXPECT_EQ(c.valid, 13);
  EXPECT_EQ(c.invalid, 28);
}

TEST(Rfc3339Parse, FieldsAreRead) {
  struct Case {
    const char* name;
    const char* text;
    DateTime want;
  };
  // Fractions become nanoseconds and offsets minutes: .283185 is 283185000 and -08:00 is -480. The
  // other fields stay in local time, so 15:59:60.5-08:00 keeps hour 15 although it is 23:59 in
  // UTC.
  const Case cases[] = {
      {"utc_fraction", "1963-06-19T08:30:06.283185Z", {1963, 6, 19, 8, 30, 6, 283185000, 0}},
      {"plus_offset", "1937-01-01T12:00:27.87+00:20", {1937, 1, 1, 12, 0, 27, 870000000, 20}},
      {"minus_offset",
       "1990-12-31T15:59:50.123-08:00",
       {1990, 12, 31, 15, 59, 50, 123000000, -480}},
      {"unknown_offset", "2024-02-29T00:00:00-00:00", {2024, 2, 29, 0, 0, 0, 0, 0}},
      {"lower_case", "2024-01-02t03:04:05z", {2024, 1, 2, 3, 4, 5, 0, 0}},
      {"nine_digits", "2024-01-02T03:04:05.123456789Z", {2024, 1, 2, 3, 4, 5, 123456789, 0}},
      {"digits_past_nanoseconds_truncated",
       "2024-01-02T03:04:05.9999999999999Z",
       {2024, 1, 2, 3, 4, 5, 999999999, 0}},
      {"leap_second_shifted",
       "1998-12-31T15:59:60.5-08:00",
       {1998, 12, 31, 15, 59, 60, 500000000, -480}},
      {"largest_offset", "2000-01-01T00:00:00+23:59", {2000, 1, 1, 0, 0, 0, 0, 23 * 60 + 59}},
  };
  for (const auto& c : cases) {
    auto r = parse_date_time(c.text);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.name;
  }
}

TEST(Rfc3339Parse, FaultsAreDescribed) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // Offsets count from 0. In 2020-01-01T00:00:00.Z the dot is at 19, so the missing digit is
  // reported at 20; in 998-01-01 the dash at 3 stands where the fourth year digit belongs. Text
  // that stops too early gets the premature-end message, without an offset.
  const Case cases[] = {
      {"empty", "", "premature end of input, expected the year"},
      {"short_year", "998-01-01T00:00:00Z", "expected a digit of the year at offset 3"},
      {"month_13", "2020-13-01T00:00:00Z", "month 13 is out of range"},
      {"feb_30", "2020-02-30T00:00:00Z", "day 30 is out of range for the month"},
      {"feb_29_common_year", "2021-02-29T00:00:00Z", "day 29 is out of range for the month"},
      {"space_separator", "2020-01-01 00:00:00Z",
       "expected 'T' between the date and the time at offset 10"},
      {"date_only", "2020-01-01", "premature end of input, expected 'T' and a time"},
      {"hour_24", "2020-01-01T24:00:00Z", "hour 24 is out of range"},
      {"minute_60", "2020-01-01T00:60:00Z", "minute 60 is out of range"},
      {"second_61", "2020-01-01T00:00:61Z", "second 61 is out of range"},
      {"leap_second_wrong_minute", "1998-12-31T23:58:60Z",
       "second 60 is allowed only at 23:59 UTC"},
      {"no_offset", "2020-01-01T00:00:00", "premature end of input, expected the time offset"},
      {"offset_without_minutes", "2020-01-01T00:00:00+01",
       "premature end of input, expected ':' in the time offset"},
      {"offset_hour_24", "2020-01-01T00:00:00+24:00", "offset hour 24 is out of range"},
      {"offset_minute_60", "2020-01-01T00:00:00+00:60", "offset minute 60 is out of range"},
      {"empty_fraction", "2020-01-01T00:00:00.Z",
       "expected a digit of the fraction of a second at offset 20"},
      {"trailing_newline", "2020-01-01T00:00:00Z\n",
       "unexpected characters after the end at offset 20"},
      {"bad_offset_sign", "2020-01-01T00:00:00#00:00",
       "expected a time offset ('Z', '+hh:mm' or '-hh:mm') at offset 19"},
  };
  for (const auto& c : cases) {
    auto r = parse_date_time(c.text);
    // Must end the test on failure, since error() may be read only when the result holds no value.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Rfc3339Parse, LeapSecondOnlyAtTheLastUtcMinuteOfTheDay) {
  // At the limit and one minute either side of it, for offsets that cross midnight.
  EXPECT_TRUE(parse_full_time("00:29:60-23:30"));
  EXPECT_FALSE(parse_full_time("00:28:60-23:30"));
  EXPECT_FALSE(parse_full_time("00:30:60-23:30"));
  // Here the sum goes below zero: 1409 - 1410 = -1, which wraps to 1439. One minute later gives 0
  // and is refused.
  EXPECT_TRUE(parse_full_time("23:29:60+23:30"));
  EXPECT_FALSE(parse_full_time("23:30:60+23:30"));
  EXPECT_TRUE(parse_full_time("23:59:60-00:00"));
}

TEST(Rfc3339Parse, PartsReadTheirOwnFields) {
  // Year 400 divides by 100 but also by 400, so it has a 29 February.
  EXPECT_EQ(parse_full_date("0400-02-29").value(), (FullDate{400, 2, 29}));
  EXPECT_EQ(parse_full_time("23:20:50.52+05:30").value(), (FullTime{23, 20, 50, 520000000, 330}));
  // Neither part parser takes a full date-time. The date parser reads ten characters and end()
  // refuses the T; the time parser reads 20 as the hour and then finds a 2 where the colon
  // belongs.
  EXPECT_FALSE(parse_full_date("2020-01-01T00:00:00Z"));
  EXPECT_FALSE(parse_full_time("2020-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace tovina::rfc3339
