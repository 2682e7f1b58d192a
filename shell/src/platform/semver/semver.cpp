/*
 * Turns text into a Version in one pass from left to right, prints it back and orders two
 * versions. Parser moves a single cursor forward through the number, dot and identifiers steps,
 * and the first step that fails ends the parse with its message. Both orders share compare_lists:
 * compare_with_build asks compare_precedence first and looks at the build lists on a tie.
 * Comparisons return -1, 0 or 1, which lets callers chain them with "if (int c = ...)".
 */
#include "platform/semver/semver.h"

#include <limits>

namespace tovina::semver {
namespace {

// Plain range tests do not depend on the locale and accept negative char values, which
// std::isdigit does not.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty string is not numeric: "007" is, "1a" and "" are not.
bool is_numeric(std::string_view id) {
  for (char c : id) {
    if (!is_digit(c)) return false;
  }
  return !id.empty();
}

// The character at text[pos] for a message: printable ASCII as is, a whole UTF-8 sequence as
// is, any other byte as hex, so a message is always valid UTF-8.
std::string describe_char(std::string_view text, std::size_t pos) {
  // Unsigned, because bytes from 0x80 up would be negative where char is signed and fail the range
  // tests.
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b >= 0x20 && b < 0x7F) return std::string("'").append(1, text[pos]).append("'");
  // The lead byte gives the length: 0xC3 means 2, 0xE2 means 3, 0xF0 means 4. Continuation bytes
  // and 0xC0 or 0xC1 get 0. Bytes from 0xF5 up fall into the 3 branch, which the next line undoes.
  std::size_t len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (b >= 0xF5) len = 0;
  // A sequence cut off by the end of the text skips this block and is shown as hex of its first
  // byte.
  if (len > 0 && pos + len <= text.size()) {
    bool ok = true;
    for (std::size_t i = 1; i < len; ++i) {
      ok = ok && (static_cast<unsigned char>(text[pos + i]) & 0xC0) == 0x80;
    }
    if (ok) return std::string("'").append(text.substr(pos, len)).append("'");
  }
  static const char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[b >> 4] + hex[b & 0xF];
}

// Good for one run, as pos_ is not reset. It holds a view, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  tovina::Result<Version> run() {
    if (text_.empty()) return tovina::fail("empty string, expected a semantic version");
    Version v;
    v.major = TOVINA_TRY(number("major version number"));
    TOVINA_TRY(dot("major version number"));
    v.minor = TOVINA_TRY(number("minor version number"));
    TOVINA_TRY(dot("minor version number"));
    v.patch = TOVINA_TRY(number("patch version number"));
    // A hyphen opens the pre-release part just at this spot. In "1.0.0+a-b" the cursor is on '+',
    // so pre stays empty and the hyphen ends up inside the build identifier "a-b".
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      v.pre = TOVINA_TRY(identifiers("pre-release identifier", true));
    }
    if (pos_ < text_.size() && text_[pos_] == '+') {
      ++pos_;
      v.build = TOVINA_TRY(identifiers("build metadata", false));
    }
    if (pos_ < text_.size()) {
      return tovina::fail("unexpected character " + describe_char(text_, pos_) + " after " +
                          last_part(v));
    }
    return v;
  }

 private:
  // Checks the parts from last to first. A non-empty list proves that its part was read, because
  // identifiers() does not succeed with an empty list.
  static const char* last_part(const Version& v) {
    if (!v.build.empty()) return "build metadata";
    if (!v.pre.empty()) return "pre-release identifier";
    return "patch version number";
  }

  tovina::Result<std::uint64_t> number(const char* what) {
    const std::size_t start = pos_;
    if (pos_ >= text_.size()) {
      return tovina::fail(std::string("unexpected end of input while parsing ") + what);
    }
    if (!is_digit(text_[pos_])) {
      return tovina::fail("unexpected character " + describe_char(text_, pos_) + " while parsing " +
                          what);
    }
    std::uint64_t value = 0;
    bool overflow = false;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      const std::uint64_t d = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying whether value * 10 + d would pass the limit. With value
      // 1844674407370955161, d = 5 gives a bound of 1844674407370955161 and fits; d = 6 gives
      // 1844674407370955160 and overflows.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      // After an overflow the value wraps, which is defined for unsigned types, and is not
      // returned. Scanning on to the last digit lets the leading zero check below take precedence.
      value = value * 10 + d;
      ++pos_;
    }
    if (text_[start] == '0' && pos_ - start > 1) {
      return tovina::fail(std::string("invalid leading zero in ") + what);
    }
    if (overflow) {
      return tovina::fail(std::string(what) + " is too large (the limit is " +
                          std::to_string(std::numeric_limits<std::uint64_t>::max()) + ")");
    }
    return value;
  }

  tovina::Result<void> dot(const char* after) {
    if (pos_ >= text_.size()) {
      return tovina::fail(std::string("unexpected end of input after ") + after + ", expected '.'");
    }
    if (text_[pos_] != '.') {
      return tovina::fail("unexpected character " + describe_char(text_, pos_) + " after " + after +
                          ", expected '.'");
    }
    ++pos_;
    return {};
  }

  // Expects the cursor just past the '-' or '+', and on success returns at least one identifier.
  tovina::Result<std::vector<std::string>> identifiers(const char* what, bool numeric_rule) {
    std::vector<std::string> ids;
    while (true) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(start, pos_ - start);
      // Three causes are told apart: the text ended ("1.2.3-"), a separator came too early
      // ("alpha..1"), or the character is not allowed in an identifier.
      if (id.empty()) {
        if (pos_ >= text_.size()) {
          return tovina::fail(std::string("unexpected end of input while parsing ") + what);
        }
        if (text_[pos_] == '.' || text_[pos_] == '+') {
          return tovina::fail(std::string("empty identifier in ") + what);
        }
        return tovina::fail("unexpected character " + describe_char(text_, pos_) +
                            " while parsing " + what);
      }
      // With the rule on, "010" is refused while "0" and "01a" pass. Build metadata turns it off,
      // so "007" is kept there.
      if (numeric_rule && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
        return tovina::fail(std::string("invalid leading zero in ") + what);
      }
      ids.emplace_back(id);
      // After a dot the loop must find another identifier, so a trailing dot ends in an error.
      if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        continue;
      }
      return ids;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reduces the result of a string compare, whose size is unspecified, to -1, 0 or 1.
int sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Compares instead of subtracting, as a difference of unsigned numbers would wrap.
template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Numeric identifiers compare by value; digits of any length, leading zeros allowed.
int compare_numeric(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  // Without leading zeros the longer number is the larger, and at equal length text order is
  // numeric order. Nothing is converted, so no length can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool an = is_numeric(a);
  const bool bn = is_numeric(b);
  if (an && bn) return compare_numeric(a, b);
  // A number sorts before a mixed identifier whatever its value: "99" comes before "a".
  if (an != bn) return an ? -1 : 1;
  return sign(a.compare(b));
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifier(a[i], b[i])) return c;
  }
  // Reached when the shared positions are equal; the shorter list then comes first, as in "a"
  // before "a.0".
  return three_way(a.size(), b.size());
}

}  // namespace

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

tovina::Result<Version> parse(std::string_view text) {
  return Parser(text).run();
}

int compare_precedence(const Version& a, const Version& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A version with a pre-release part comes before the same version without one.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  return compare_lists(a.pre, b.pre);
}

int compare_with_build(const Version& a, const Version& b) {
  if (int c = compare_precedence(a, b)) return c;
  // The opposite of the pre-release rule: here the version without the part comes first.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  if (int c = compare_lists(a.build, b.build)) return c;
  // "010" and "10" are equal by value but not the same version: settle by the text so that
  // zero means identical.
  for (std::size_t i = 0; i < a.build.size(); ++i) {
    // The lists have equal length by now, or compare_lists would have returned non-zero, so
    // b.build[i] is in range. "010" against "10" gives -1, as '0' sorts before '1'.
    if (int c = sign(a.build[i].compare(b.build[i]))) return c;
  }
  return 0;
}

}  // namespace tovina::semver
