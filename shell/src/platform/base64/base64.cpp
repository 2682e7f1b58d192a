/*
 * Converts between bytes and Base64 text through one alphabet string and a reverse table computed
 * from it at compile time. The two decoders differ only in what they check and strip first; both
 * then pass bare alphabet symbols to decode_symbols, which does no checking of its own. Groups of
 * four symbols and three bytes go through a 24-bit integer, and a shorter last group uses the same
 * bit positions with the missing part left zero.
 */
#include "platform/base64/base64.h"

#include <array>

namespace tovina::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values are 0 to 63, so 0xFF cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xFF;

// Inverts the alphabet: 'A' gives 0, '+' gives 62 and '/' gives 63. The padding sign "=" stays
// kInvalid, so the decoders must deal with it separately.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

std::uint8_t value_of(char c) {
  // char may be signed; without the cast a byte from 0x80 up could become a negative index.
  return kTable[static_cast<unsigned char>(c)];
}

// Decodes symbols already known to be in the alphabet; a trailing group of 2 or 3 symbols yields
// 1 or 2 bytes and its leftover bits are dropped.
std::vector<std::uint8_t> decode_symbols(std::string_view s) {
  std::vector<std::uint8_t> out;
  // Room for the largest result: 7 symbols reserve 1 * 3 + 2 = 5 bytes, exactly what they decode
  // to.
  out.reserve(s.size() / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= s.size(); i += 4) {
    // "Zm9v" has the values 25, 38, 61 and 47, which join to 0x666F6F, the bytes of "foo".
    const std::uint32_t n = std::uint32_t{value_of(s[i])} << 18 |
                            std::uint32_t{value_of(s[i + 1])} << 12 |
                            std::uint32_t{value_of(s[i + 2])} << 6 | value_of(s[i + 3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  const std::size_t rest = s.size() - i;
  // A single leftover symbol holds only 6 bits and would be dropped silently here, so both callers
  // refuse that length beforehand.
  if (rest >= 2) {
    std::uint32_t n = std::uint32_t{value_of(s[i])} << 18 | std::uint32_t{value_of(s[i + 1])} << 12;
    if (rest == 3) n |= std::uint32_t{value_of(s[i + 2])} << 6;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (rest == 3) out.push_back(static_cast<std::uint8_t>(n >> 8));
  }
  return out;
}

}  // namespace

tovina::Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  std::size_t first_pad = text.size();
  // The scan runs over the whole text, past any "=", so a bad symbol anywhere is reported ahead of
  // every padding or length fault.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (first_pad == text.size()) first_pad = i;
    } else if (value_of(c) == kInvalid) {
      return tovina::fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) +
                          ", offset " + std::to_string(i) + ".");
    }
  }
  const std::string_view symbols = text.substr(0, first_pad);
  const std::string_view padding = text.substr(first_pad);
  for (char c : padding) {
    // Only alphabet symbols and "=" are left by now, so this catches data after padding, as in
    // "Zg==Zg==".
    if (c != '=') return tovina::fail("Invalid padding");
  }
  const std::size_t rest = symbols.size() % 4;
  if (rest == 1) return tovina::fail("Invalid input length: " + std::to_string(text.size()));
  // A rest of 0, 2 or 3 needs 0, 2 or 1 signs; the outer % 4 turns the 4 for a full group into 0.
  if (padding.size() != (4 - rest) % 4) return tovina::fail("Invalid padding");
  if (rest != 0) {
    // 2 symbols carry 12 bits for 8, 3 carry 18 for 16: the unused low bits must be zero.
    const std::size_t last = symbols.size() - 1;
    const std::uint8_t mask = rest == 2 ? 0x0F : 0x03;
    // In "Zh==" the 'h' is 33, and 33 & 0x0F is 1, so it is refused; the 'g' in "Zg==" is 32 and
    // leaves 0.
    if ((value_of(symbols[last]) & mask) != 0) {
      return tovina::fail("Invalid last symbol " +
                          std::to_string(static_cast<unsigned char>(symbols[last])) + ", offset " +
                          std::to_string(last) + ".");
    }
  }
  return decode_symbols(symbols);
}

tovina::Result<std::vector<std::uint8_t>> decode_forgiving(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') s.push_back(c);
  }
  // Padding is stripped only when it completes a group, and at most two signs. In "Zg=" the sign
  // stays and the symbol check below refuses it.
  if (s.size() % 4 == 0) {
    if (s.ends_with("==")) {
      s.resize(s.size() - 2);
    } else if (s.ends_with('=')) {
      s.resize(s.size() - 1);
    }
  }
  if (s.size() % 4 == 1) return tovina::fail("Invalid forgiving-base64 input");
  for (char c : s) {
    if (value_of(c) == kInvalid) return tovina::fail("Invalid forgiving-base64 input");
  }
  return decode_symbols(s);
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(kAlphabet[n >> 6 & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The absent bytes stay zero, which is why the last symbol carries no stray bits and decode
    // accepts the result. The single byte 0x01 gives the values 0 and 16, so "AQ==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(rest == 2 ? kAlphabet[n >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace tovina::base64
