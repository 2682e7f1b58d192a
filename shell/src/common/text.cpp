/*
 * Validates, repairs, trims and rewrites UTF-8 byte strings. Validation and trimming rest on a
 * strict decoder that takes one sequence at a time. The lossy conversion adds a scanner that
 * measures how many bytes one replacement mark stands for. The loops that consume input drop at
 * least one byte per round or stop, so malformed input cannot stall them.
 */
#include "common/text.h"

#include <cstdint>
#include <optional>

namespace tovina::text {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one well-formed sequence at the start of bytes, or nothing.
std::optional<Decoded> decode_one(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    // The lead byte gives the length and the top bits, and min is the smallest code point that
    // needs this length. C0 80 decodes to 0, below 0x80, and is refused as overlong. E2 80 A6 goes
    // 0x2, 0x80, 0x2026 and passes.
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

// Length of the well-formed sequence that ends at bytes.size(), or 0.
std::size_t last_sequence_length(std::string_view bytes) {
  for (std::size_t len = 1; len <= 4 && len <= bytes.size(); ++len) {
    const auto d = decode_one(bytes.substr(bytes.size() - len));
    // decode_one ignores bytes after its sequence, so the length must match too. For "a\x80" the
    // last two bytes decode as "a" with length 1, not 2, and the result is 0.
    if (d && d->length == len) return len;
  }
  return 0;
}

// How many leading bytes form the start of a well-formed sequence (Table 3-7 of the Unicode
// Standard): the whole sequence when it is complete, its maximal subpart otherwise.
std::size_t well_formed_prefix(std::string_view bytes) {
  // Reads the first byte unchecked, so the input must not be empty.
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  std::uint8_t low = 0x80, high = 0xBF;
  std::size_t length;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // These leads narrow the second byte: E0 and F0 to shut out overlong forms, ED surrogates, F4
    // anything above U+10FFFF.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return b0 < 0x80 ? 1 : 0;
  }
  std::size_t taken = 1;
  for (; taken < length && taken < bytes.size(); ++taken) {
    const auto b = static_cast<std::uint8_t>(bytes[taken]);
    if (b < low || b > high) break;
    // Later bytes have the full continuation range again.
    low = 0x80, high = 0xBF;
  }
  return taken == length ? length : taken;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = well_formed_prefix(bytes);
    // A partial sequence fails to decode and becomes one mark: E2 80 "z" gives n = 2, one mark,
    // then "z". With n = 0 a single byte is replaced.
    const auto d = n > 0 ? decode_one(bytes.substr(0, n)) : std::nullopt;
    if (d && d->length == n) {
      out.append(bytes.substr(0, n));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(n > 0 ? n : 1);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto d = decode_one(bytes);
    if (!d) return false;
    bytes.remove_prefix(d->length);
  }
  return true;
}

bool is_unicode_whitespace(char32_t c) {
  // The White_Space property of the Unicode Character Database (PropList.txt).
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    const auto d = decode_one(text);
    if (!d || !is_unicode_whitespace(d->code_point)) break;
    text.remove_prefix(d->length);
  }
  while (!text.empty()) {
    const std::size_t len = last_sequence_length(text);
    if (len == 0) break;
    // Needs no check, as last_sequence_length has just decoded these same bytes.
    const auto d = decode_one(text.substr(text.size() - len));
    if (!is_unicode_whitespace(d->code_point)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string quoted(std::string_view text) {
  return "\u201C" + std::string(text) + "\u201D";
}

}  // namespace tovina::text
