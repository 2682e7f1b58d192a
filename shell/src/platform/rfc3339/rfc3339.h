// RFC 3339 (section 5.6) timestamps: date-time, full-date and full-time.
//
// Strict: four-digit years, two-digit fields, ASCII digits only, "T"/"Z" in either case, a
// numeric offset needs hours and minutes, nothing before or after. Second 60 is accepted only
// when the time, moved to UTC by its offset, is 23:59:60 (no leap-second table). "-00:00" is
// read as offset 0. Fraction digits beyond nanoseconds are accepted and truncated.
//
// Pure functions: safe from any thread. Failures are short descriptions of the first fault.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace tovina::rfc3339 {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0..60
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // local time minus UTC
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

struct FullDate {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const FullDate&, const FullDate&) = default;
};

struct FullTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;
  friend bool operator==(const FullTime&, const FullTime&) = default;
};

tovina::Result<DateTime> parse_date_time(std::string_view text);
tovina::Result<FullDate> parse_full_date(std::string_view text);
tovina::Result<FullTime> parse_full_time(std::string_view text);

}  // namespace tovina::rfc3339
