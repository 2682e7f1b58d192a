/*
 * Tests the codec from three sides: published vectors read from data files, hand-written faults
 * with their exact messages, and generated inputs checked for properties such as round trips.
 * Where strict decoding succeeds, the tests repeatedly require the forgiving decoder to give the
 * same bytes. The file-driven tests also check how many cases ran, so a missing or shortened data
 * file cannot pass unnoticed.
 */
#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tovina::base64 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(TOVINA_TEST_DATA_DIR) + "/base64/" + name, std::ios::binary);
  // A non-fatal check, because the ASSERT macros need a function returning void. After a failed
  // open the caller goes on with an empty string.
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes from_hex(const std::string& hex) {
  Bytes out;
  // Takes two digits at a time; an odd last digit is ignored, and an empty string gives no bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(Base64Conformance, Rfc4648VectorsDecodeAndEncode) {
  std::stringstream lines(read_file("rfc4648-vectors.tsv"));
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) f.push_back(part);
    // The first three tab-separated fields are used: the encoding's name, the bytes in hex and the
    // encoded text.
    ASSERT_EQ(f.size(), 4u) << line;
    // Rows for other encodings are skipped and do not count towards the total.
    if (f[0] != "base64") continue;
    const Bytes bytes = from_hex(f[1]);
    auto decoded = decode(f[2]);
    ASSERT_TRUE(decoded) << f[2] << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << f[2];
    EXPECT_EQ(encode(bytes), f[2]);
    ++rows;
  }
  std::cout << "base64 rfc4648-vectors.tsv: " << rows << " base64 rows pass\n";
  // Without this count, a file with no matching rows would pass.
  EXPECT_EQ(rows, 10);
}

TEST(Base64Conformance, ForgivingDecoderPassesEveryWptCase) {
  const auto cases = nlohmann::json::parse(read_file("wpt-forgiving-base64.json"));
  int decoded_ok = 0, refused = 0, strict_accepted = 0;
  for (const auto& c : cases) {
    const std::string input = c.at(0).get<std::string>();
    auto got = decode_forgiving(input);
    // Each case is an input followed by its expected bytes, or null where decoding must fail.
    if (c.at(1).is_null()) {
      EXPECT_FALSE(got) << "[" << input << "]";
      ++refused;
    } else {
      ASSERT_TRUE(got) << "[" << input << "]";
      EXPECT_EQ(*got, c.at(1).get<Bytes>()) << "[" << input << "]";
      ++decoded_ok;
    }
    // Strict may refuse what forgiving takes, but not the reverse, so only its successes are
    // compared.
    if (auto strict = decode(input)) {
      ASSERT_TRUE(got) << "strict accepts what forgiving refuses: [" << input << "]";
      EXPECT_EQ(*strict, *got) << "[" << input << "]";
      ++strict_accepted;
    }
  }
  std::cout << "base64 wpt-forgiving-base64.json: " << decoded_ok << " decodes and " << refused
            << " failures pass; strict accepts " << strict_accepted << " of them, same bytes\n";
  // With 49 refusals, the other 22 of the 71 cases must decode.
  EXPECT_EQ(decoded_ok + refused, 71);
  EXPECT_EQ(refused, 49);
}

// Every text of up to five symbols over an alphabet that mixes data symbols whose low bits are
// set and clear, padding and whitespace: strict acceptance implies canonical form and agreement
// with the forgiving decoder.
TEST(Base64Strict, AcceptedTextIsCanonicalAndAgreesWithForgiving) {
  const std::string symbols = "AQgh/+=9 E";
  int accepted = 0;
  std::string text;
  for (std::size_t len = 0; len <= 5; ++len) {
    // There are ten symbols, so this is 10 to the power len: 111111 texts over all six lengths.
    std::size_t total = 1;
    for (std::size_t i = 0; i < len; ++i) total *= symbols.size();
    for (std::size_t n = 0; n < total; ++n) {
      text.clear();
      // Reads n as a decimal number whose digits pick symbols, lowest digit first. With len 2, n =
      // 41 picks symbols 1 and 4, giving "Q/".
      for (std::size_t i = 0, k = n; i < len; ++i, k /= symbols.size()) {
        text.push_back(symbols[k % symbols.size()]);
      }
      auto strict = decode(text);
      if (!strict) continue;
      ++accepted;
      EXPECT_EQ(encode(*strict), text);
      auto forgiving = decode_forgiving(text);
      ASSERT_TRUE(forgiving) << text;
      EXPECT_EQ(*forgiving, *strict) << text;
    }
  }
  // Guards against a decoder that refuses everything, which would skip every check above. Eight of
  // the ten symbols are in the alphabet, so full groups alone give 8 * 8 * 8 * 8 = 4096 accepted
  // texts.
  EXPECT_GT(accepted, 500);
}

// Many rows hold two faults at once, which fixes the order of the checks: "Zm9vY!" reports its
// symbol and not its length, and "Z=g=" reports padding although one symbol stands before it.
TEST(Base64Strict, FaultsAndTheirPrecedence) {
  struct Case {
    const char* name;
    // A view carries its length, so the row with an embedded NUL, written with the sv suffix,
    // reaches decode whole.
    std::string_view text;
    const char* error;
  };
  // Messages give the byte's code, not its Base64 value, and an offset in the whole text. In
  // "Zm9vYmFyZh==" ten symbols precede the padding, so the last is at offset 9, and 'h' is
  // reported as 104. The byte 0xC3 appears as 195, which needs an unsigned conversion.
  const Case cases[] = {
      {"symbol_outside_alphabet", "Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"first_bad_symbol_wins", "Z!9v!mFy", "Invalid symbol 33, offset 1."},
      {"whitespace_is_a_symbol", "Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"high_byte", "Zm9v\xc3\xa9", "Invalid symbol 195, offset 4."},
      {"nul_byte", "Zm9v\0mFy"sv, "Invalid symbol 0, offset 4."},
      {"url_safe_symbol", "Zm9-", "Invalid symbol 45, offset 3."},
      {"bad_symbol_before_length", "Zm9vY!", "Invalid symbol 33, offset 5."},
      {"bad_symbol_after_padding", "Zg=!", "Invalid symbol 33, offset 3."},
      {"one_symbol", "Z", "Invalid input length: 1"},
      {"one_symbol_over", "Zm9vY", "Invalid input length: 5"},
      {"one_symbol_over_padded", "Zm9vY===", "Invalid input length: 8"},
      {"one_symbol_with_padding", "Z=", "Invalid input length: 2"},
      {"padding_inside_before_length", "Z=g=", "Invalid padding"},
      {"padding_then_data", "Zg==Zg==", "Invalid padding"},
      {"padding_missing_two", "Zg", "Invalid padding"},
      {"padding_missing_one", "Zm8", "Invalid padding"},
      {"padding_short", "Zg=", "Invalid padding"},
      {"padding_too_much", "Zg===", "Invalid padding"},
      {"padding_after_full_quantum", "Zm9v=", "Invalid padding"},
      {"padding_only", "=", "Invalid padding"},
      {"padding_quantum", "====", "Invalid padding"},
      {"padding_before_last_symbol", "Zh=", "Invalid padding"},
      {"last_symbol_low_four_bits", "Zh==", "Invalid last symbol 104, offset 1."},
      {"last_symbol_low_two_bits", "Zm9=", "Invalid last symbol 57, offset 2."},
      {"last_symbol_after_full_quanta", "Zm9vYmFyZh==", "Invalid last symbol 104, offset 9."},
      {"last_symbol_lowest_bit", "AR==", "Invalid last symbol 82, offset 1."},
      {"last_symbol_two_bits_lowest", "AAF=", "Invalid last symbol 70, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = decode(c.text);
    // Stops at the first row that is wrongly accepted, since there is no error to read from it.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// The accepted counterparts of the last-symbol faults. 'Q' is 16 and 'w' is 48, with the low four
// bits clear; 'E' is 4 and '8' is 60, with the low two clear. Empty text is valid and gives no
// bytes.
TEST(Base64Strict, LastSymbolAtTheLimitIsAccepted) {
  EXPECT_EQ(decode("AQ==").value(), (Bytes{0x01}));
  EXPECT_EQ(decode("AAE=").value(), (Bytes{0x00, 0x01}));
  EXPECT_EQ(decode("//8=").value(), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(decode("/w==").value(), (Bytes{0xFF}));
  EXPECT_EQ(decode("").value(), Bytes{});
}

TEST(Base64, RandomBytesRoundTrip) {
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  // Consecutive lengths from zero cover all three sizes of the last group many times over.
  for (std::size_t len = 0; len <= 200; ++len) {
    Bytes bytes(len);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string text = encode(bytes);
    // Length 200 gives 202 / 3 * 4 = 268 characters, with integer division.
    EXPECT_EQ(text.size(), (len + 2) / 3 * 4);
    EXPECT_EQ(decode(text).value(), bytes) << len;
    EXPECT_EQ(decode_forgiving(text).value(), bytes) << len;
  }
}

TEST(Base64Forgiving, WhitespaceAndMissingPaddingAreTolerated) {
  // Without the whitespace, 7 symbols remain: one full group and a rest of three, so 3 + 2 bytes.
  EXPECT_EQ(decode_forgiving(" Zm9v\r\nYmE ").value(), (Bytes{'f', 'o', 'o', 'b', 'a'}));
  // 'h' is 33; its top two bits complete the byte 102, 'f', and the set low bit that strict
  // refuses is dropped.
  EXPECT_EQ(decode_forgiving("Zh").value(), (Bytes{'f'}));
  // Five characters are not a multiple of four, so the "=" is not stripped and the length check
  // refuses the text.
  EXPECT_EQ(decode_forgiving("Zm9v=").error(), "Invalid forgiving-base64 input");
}

}  // namespace
}  // namespace tovina::base64
