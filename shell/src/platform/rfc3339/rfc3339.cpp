/*
 * Parses timestamps in one pass from left to right, with a Reader that holds the text and the
 * current offset. Each parse function makes its own Reader, calls full_date, full_time or both
 * with a T between them, and finishes with end(), which refuses leftover text. The first failing
 * step returns its message at once, so the order of the checks decides which fault is reported.
 * Results are plain numbers and keep no view of the text.
 */
#include "platform/rfc3339/rfc3339.h"

#include <string>

namespace tovina::rfc3339 {
namespace {

bool is_leap_year(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12 because it indexes the table; full_date checks the month before calling this.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

std::string two_digits(int v) {
  return std::string(v < 10 ? "0" : "").append(std::to_string(v));
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }

  // Reads exactly count digits and leaves pos_ after them. On a wrong character pos_ stays there,
  // which is the offset in the message. Callers ask for at most 4 digits, so value can't overflow.
  tovina::Result<int> digits(std::size_t count, const char* what) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at_end()) return premature_end(std::string("the ") + what);
      const char c = text_[pos_];
      if (c < '0' || c > '9') {
        return tovina::fail(std::string("expected a digit of the ") + what + " at offset " +
                            std::to_string(pos_));
      }
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

  tovina::Result<void> expect(char c, const char* what) {
    if (at_end()) return premature_end(what);
    if (text_[pos_] != c) {
      return tovina::fail(std::string("expected ") + what + " at offset " + std::to_string(pos_));
    }
    ++pos_;
    return {};
  }

  // Either of the two spellings (RFC 3339 allows lower case "t" and "z").
  bool accept_either(char a, char b) {
    // A mismatch is not an error here and moves nothing, so the caller can still examine the same
    // character.
    if (!at_end() && (text_[pos_] == a || text_[pos_] == b)) {
      ++pos_;
      return true;
    }
    return false;
  }

  tovina::Result<void> end() {
    if (!at_end()) {
      return tovina::fail("unexpected characters after the end at offset " + std::to_string(pos_));
    }
    return {};
  }

  tovina::Result<FullDate> full_date() {
    FullDate d;
    d.year = TOVINA_TRY(digits(4, "year"));
    TOVINA_TRY(expect('-', "'-' after the year"));
    d.month = TOVINA_TRY(digits(2, "month"));
    TOVINA_TRY(expect('-', "'-' after the month"));
    d.day = TOVINA_TRY(digits(2, "day"));
    // Ranges are checked once the whole date is read, the month first because days_in_month needs
    // a valid one. For 2021-02-29 the limit is 28, so the day is refused.
    if (d.month < 1 || d.month > 12) {
      return tovina::fail("month " + two_digits(d.month) + " is out of range");
    }
    if (d.day < 1 || d.day > days_in_month(d.year, d.month)) {
      return tovina::fail("day " + two_digits(d.day) + " is out of range for the month");
    }
    return d;
  }

  tovina::Result<FullTime> full_time() {
    FullTime t;
    t.hour = TOVINA_TRY(digits(2, "hour"));
    TOVINA_TRY(expect(':', "':' after the hour"));
    t.minute = TOVINA_TRY(digits(2, "minute"));
    TOVINA_TRY(expect(':', "':' after the minute"));
    t.second = TOVINA_TRY(digits(2, "second"));
    if (!at_end() && text_[pos_] == '.') {
      ++pos_;
      const std::size_t start = pos_;
      // The first digit is worth 100000000 nanoseconds and each further one a tenth of that: .87
      // gives 800000000 + 70000000. After nine digits scale is 0, so more digits are consumed but
      // add nothing, and the sum stays within 999999999.
      std::uint32_t scale = 100000000;
      while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        t.nanosecond += static_cast<std::uint32_t>(text_[pos_] - '0') * scale;
        scale /= 10;
        ++pos_;
      }
      if (pos_ == start) {
        if (at_end()) return premature_end("the fraction of a second");
        return tovina::fail("expected a digit of the fraction of a second at offset " +
                            std::to_string(pos_));
      }
    }
    if (t.hour > 23) return tovina::fail("hour " + two_digits(t.hour) + " is out of range");
    if (t.minute > 59) {
      return tovina::fail("minute " + two_digits(t.minute) + " is out of range");
    }
    // 60 passes for now; whether it is allowed can only be settled once the offset is known.
    if (t.second > 60) {
      return tovina::fail("second " + two_digits(t.second) + " is out of range");
    }
    if (accept_either('Z', 'z')) {
      t.offset_minutes = 0;
    } else {
      if (at_end()) return premature_end("the time offset");
      const char s = text_[pos_];
      if (s != '+' && s != '-') {
        return tovina::fail("expected a time offset ('Z', '+hh:mm' or '-hh:mm') at offset " +
                            std::to_string(pos_));
      }
      ++pos_;
      const int oh = TOVINA_TRY(digits(2, "offset hour"));
      TOVINA_TRY(expect(':', "':' in the time offset"));
      const int om = TOVINA_TRY(digits(2, "offset minute"));
      if (oh > 23) return tovina::fail("offset hour " + two_digits(oh) + " is out of range");
      if (om > 59) return tovina::fail("offset minute " + two_digits(om) + " is out of range");
      // The sign applies to hours and minutes together: -08:30 is -510, not -450.
      t.offset_minutes = (s == '-' ? -1 : 1) * (oh * 60 + om);
    }
    if (t.second == 60) {
      // Minutes since midnight in UTC. The difference can be negative and % keeps the sign in C++,
      // so 1440 is added before the second %: 23:29 at +23:30 gives 1409 - 1410 = -1, then 1439,
      // which is 23:59.
      const int utc = ((t.hour * 60 + t.minute - t.offset_minutes) % 1440 + 1440) % 1440;
      if (utc != 23 * 60 + 59) {
        return tovina::fail("second 60 is allowed only at 23:59 UTC");
      }
    }
    return t;
  }

 private:
  // Returns the bare error, which converts to a Result of whichever type the calling method has.
  static std::unexpected<std::string> premature_end(const std::string& what) {
    return tovina::fail("premature end of input, expected " + what);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

tovina::Result<FullDate> parse_full_date(std::string_view text) {
  Reader r(text);
  FullDate d = TOVINA_TRY(r.full_date());
  TOVINA_TRY(r.end());
  return d;
}

tovina::Result<FullTime> parse_full_time(std::string_view text) {
  Reader r(text);
  FullTime t = TOVINA_TRY(r.full_time());
  TOVINA_TRY(r.end());
  return t;
}

tovina::Result<DateTime> parse_date_time(std::string_view text) {
  Reader r(text);
  const FullDate d = TOVINA_TRY(r.full_date());
  if (!r.accept_either('T', 't')) {
    if (r.at_end()) return tovina::fail("premature end of input, expected 'T' and a time");
    // A date that parsed is always ten characters long and accept_either moved nothing, so the
    // offset can be written as a constant.
    return tovina::fail("expected 'T' between the date and the time at offset 10");
  }
  const FullTime t = TOVINA_TRY(r.full_time());
  TOVINA_TRY(r.end());
  return DateTime{d.year,   d.month,  d.day,        t.hour,
                  t.minute, t.second, t.nanosecond, t.offset_minutes};
}

}  // namespace tovina::rfc3339
