/*
 * Turns the host text of a URL into a kind and its normalized text. A bracketed host is parsed to
 * eight 16-bit pieces and written back in shortest form; an opaque host is only checked and
 * encoded. Any other host is percent-decoded and converted to ASCII first, and only then does its
 * last label decide between a domain and an IPv4 address. Once that label looks numeric there is
 * no way back to a domain: a failed IPv4 parse fails the host. The functions share no mutable
 * state.
 */
#include "platform/url/host.h"

#include <optional>

#include "platform/url/idna.h"
#include "platform/url/percent_encode.h"

namespace tovina::url::detail {
namespace {

constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Larger than any value an address part may take, so overflow cannot turn a bad part good.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 33;

// The IPv4 number parser; values above 2^32 come back as kTooLarge.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  // The prefix picks the radix: "0x1F" is 31, "017" is 15, and "08" fails because 8 is no octal
  // digit. A lone "0" stays decimal.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here empty, and it counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if ((radix == 10 && is_digit(c)) || (radix == 8 && c >= '0' && c <= '7')) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // A value below 2^33 times 16 still fits in 64 bits. After clamping the loop runs on, so that
    // a bad digit later in the part is still refused.
    if (value < kTooLarge) value = value * static_cast<std::uint64_t>(radix) + digit;
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

tovina::Result<Host> parse_opaque_host(std::string_view input) {
  // '%' is not in this set, so percent-escapes pass here, while a domain refuses any '%' left
  // after decoding.
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return fail("invalid domain character");
  std::string out;
  append_encoded(out, input, EncodeSet::C0Control);
  return Host{HostKind::Opaque, std::move(out)};
}

}  // namespace

tovina::Result<std::uint32_t> parse_ipv4(std::string_view input) {
  // Up to four parts; a last empty part (a trailing dot) is dropped.
  std::uint64_t numbers[4];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const bool last = dot == std::string_view::npos;
    // Tested before the count, so "1.2.3.4." passes with its empty fifth part. Empty input has
    // count 0 and falls through to the number parser, which refuses it; count is therefore at
    // least 1 after the loop.
    if (last && part.empty() && count > 0) break;
    if (count == 4) return fail(kInvalidIpv4);
    const auto n = parse_ipv4_number(part);
    if (!n) return fail(kInvalidIpv4);
    numbers[count++] = *n;
    if (last) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return fail(kInvalidIpv4);
  // The last number fills all the bytes the earlier ones leave. "127.1" has count 2, so the limit
  // is 2^24 and the result is 127 << 24 plus 1, which is 127.0.0.1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return fail(kInvalidIpv4);
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

tovina::Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Reads past the end give -1, which no byte can equal, so the lookahead below needs no bounds
  // checks.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return fail(kInvalidIpv6);
    pointer += 2;
    // "::" takes up one piece itself, so it stands for at least one zero piece. `compress` is the
    // index just after it.
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return fail(kInvalidIpv6);
    if (at(pointer) == ':') {
      if (compress) return fail(kInvalidIpv6);
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && at(pointer) != -1 && is_hex(static_cast<char>(at(pointer)))) {
      value = value * 0x10 + hex_value(static_cast<char>(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return fail(kInvalidIpv6);
      // The digits were read as hex; go back and read them again as decimal. The address fills two
      // pieces, hence the limit of 6 below.
      pointer -= length;
      if (piece_index > 6) return fail(kInvalidIpv6);
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return fail(kInvalidIpv6);
          }
        }
        if (at(pointer) == -1 || !is_digit(static_cast<char>(at(pointer))))
          return fail(kInvalidIpv6);
        while (at(pointer) != -1 && is_digit(static_cast<char>(at(pointer)))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A second digit after a leading 0 is refused, so "01" is not a decimal part here.
            return fail(kInvalidIpv6);
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail(kInvalidIpv6);
          ++pointer;
        }
        // Two decimal parts share a piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail(kInvalidIpv6);
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single colon may not end the address. In "1::" the second colon is still ahead, and the
      // next round takes it as the compression.
      if (at(pointer) == -1) return fail(kInvalidIpv6);
    } else if (at(pointer) != -1) {
      return fail(kInvalidIpv6);
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, leaving zeros in the gap. For "::1",
    // compress is 1 and piece_index 2, so one swap carries address[1] to address[7].
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail(kInvalidIpv6);
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Strictly greater keeps the first of equal runs, and starting `best` at 1 leaves a single
    // zero piece written as "0".
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Past the start, the piece before has already written one of the two colons.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (v >> shift) & 0xF;
      // Drops leading zeros but keeps the last digit, so a zero piece gives "0".
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

tovina::Result<Host> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail(kInvalidIpv6);
    const auto address = TOVINA_TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return Host{HostKind::IPv6, std::string("[").append(serialize_ipv6(address)).append("]")};
  }
  if (not_special) return parse_opaque_host(input);
  const std::string ascii = TOVINA_TRY(domain_to_ascii(percent_decode(input)));
  if (ends_in_a_number(ascii)) {
    const std::uint32_t address = TOVINA_TRY(parse_ipv4(ascii));
    return Host{HostKind::IPv4, serialize_ipv4(address)};
  }
  return Host{HostKind::Domain, ascii};
}

}  // namespace tovina::url::detail
