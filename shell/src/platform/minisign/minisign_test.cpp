/*
 * Checks the minisign parsers and verify in two ways. The layout tests build key and signature
 * texts from filler bytes, so sizes, prefixes and line ends can be varied without real
 * cryptography, and they compare the error text in full. The MinisignWithTool tests take a key and
 * signatures from the command-line tool, parse them, and run verify on the signatures. Those tests
 * share one tool object, made before the first of them and deleted after the last.
 */
#include "platform/minisign/minisign.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/minisign/minisign_tool.h"

namespace tovina::minisign {
namespace {

// kInvalid is the answer to a layout fault, kUnsupported to a well-formed block whose algorithm id
// is unknown.
constexpr const char* kInvalid = "Invalid encoding in minisign data";
constexpr const char* kUnsupported =
    "This signature algorithm is not supported by this implementation";

std::string b64(std::vector<std::uint8_t> bytes) {
  return base64::encode(bytes);
}

// Gives a block a chosen length and algorithm id; the 0x5A filler is no real key or signature,
// which is enough for parsing. The guards allow sizes 0 and 1.
std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t first, std::uint8_t second) {
  std::vector<std::uint8_t> v(n, 0x5A);
  if (n > 0) v[0] = first;
  if (n > 1) v[1] = second;
  return v;
}

std::string key_file(const std::string& line2) {
  return "untrusted comment: minisign public key 0000000000000000\n" + line2 + "\n";
}

// An empty argument still leaves its line in place, so missing_global has a blank fourth line
// rather than three lines.
std::string sig_file(const std::string& line2, const std::string& line3, const std::string& line4) {
  return "untrusted comment: signature\n" + line2 + "\n" + line3 + "\n" + line4 + "\n";
}

// 74 bytes are 2 of algorithm id, 8 of key id and 64 of signature; the global signature is 64
// bytes with nothing before it.
const std::string kSigLine = b64(filled(74, 'E', 'D'));
const std::string kGlobalLine = b64(filled(64, 1, 2));

TEST(MinisignPublicKey, LayoutFaults) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: parses
  };
  // The valid length is 42 bytes, which encode to 56 characters without padding, so cutting to 55
  // leaves an incomplete last group. The case with both a wrong length and an unknown id fixes the
  // order of the checks: length comes first.
  const Case cases[] = {
      {"empty", "", kInvalid},
      {"one_line", "untrusted comment: x", kInvalid},
      {"one_line_with_newline", "untrusted comment: x\n", kInvalid},
      {"bad_base64", key_file("RWT!"), kInvalid},
      {"unpadded_base64", key_file(b64(filled(42, 'E', 'd')).substr(0, 55)), kInvalid},
      {"41_bytes", key_file(b64(filled(41, 'E', 'd'))), kInvalid},
      {"43_bytes", key_file(b64(filled(43, 'E', 'd'))), kInvalid},
      {"unknown_algorithm_bad_length", key_file(b64(filled(43, 'X', 'x'))), kInvalid},
      {"unknown_algorithm", key_file(b64(filled(42, 'X', 'x'))), kUnsupported},
      {"lower_case_algorithm", key_file(b64(filled(42, 'e', 'd'))), kUnsupported},
      {"legacy_id", key_file(b64(filled(42, 'E', 'd'))), nullptr},
      {"prehashed_id", key_file(b64(filled(42, 'E', 'D'))), nullptr},
      {"hash_based_id", key_file(b64(filled(42, 'S', 'L'))), nullptr},
      {"crlf_line_ends", "comment\r\n" + b64(filled(42, 'E', 'd')) + "\r\n", nullptr},
      {"no_final_newline", "comment\n" + b64(filled(42, 'E', 'd')), nullptr},
      {"space_after_base64", key_file(b64(filled(42, 'E', 'd')) + " "), kInvalid},
  };
  for (const auto& c : cases) {
    auto r = parse_public_key(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(MinisignPublicKey, FieldsComeFromTheirOffsets) {
  std::vector<std::uint8_t> raw(42);
  // Bytes carry their index plus 100, so a value shows the offset it was read from: the key id
  // spans 2 to 9 (102 to 109) and the key 10 to 41 (110 to 141).
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i + 100);
  raw[0] = 'E';
  raw[1] = 'd';
  auto key = parse_public_key(key_file(b64(raw)));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->algorithm, (std::array<std::uint8_t, 2>{'E', 'd'}));
  EXPECT_EQ(key->key_id[0], 102);
  EXPECT_EQ(key->key_id[7], 109);
  EXPECT_EQ(key->key[0], 110);
  EXPECT_EQ(key->key[31], 141);
}

TEST(MinisignSignature, LayoutFaults) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: parses
  };
  // The prefix includes the space after the colon: its first 16 characters alone fail, all 17
  // parse with nothing after them. An unknown algorithm together with a bad prefix gives the
  // layout error, so the prefix is judged before the algorithm. Text past the fourth line is
  // ignored.
  const Case cases[] = {
      {"empty", "", kInvalid},
      {"three_lines", "c\n" + kSigLine + "\ntrusted comment: x", kInvalid},
      {"three_lines_and_newline", "c\n" + kSigLine + "\ntrusted comment: x\n", kInvalid},
      {"73_byte_signature", sig_file(b64(filled(73, 'E', 'D')), "trusted comment: x", kGlobalLine),
       kInvalid},
      {"75_byte_signature", sig_file(b64(filled(75, 'E', 'D')), "trusted comment: x", kGlobalLine),
       kInvalid},
      {"bad_base64_signature", sig_file("RUQ$", "trusted comment: x", kGlobalLine), kInvalid},
      {"trusted_prefix_16_chars", sig_file(kSigLine, "trusted comment:", kGlobalLine), kInvalid},
      {"trusted_prefix_exactly", sig_file(kSigLine, "trusted comment: ", kGlobalLine), nullptr},
      {"trusted_prefix_wrong_case", sig_file(kSigLine, "Trusted comment: x", kGlobalLine),
       kInvalid},
      {"untrusted_in_place_of_trusted", sig_file(kSigLine, "untrusted comment: x", kGlobalLine),
       kInvalid},
      {"63_byte_global", sig_file(kSigLine, "trusted comment: x", b64(filled(63, 1, 2))), kInvalid},
      {"65_byte_global", sig_file(kSigLine, "trusted comment: x", b64(filled(65, 1, 2))), kInvalid},
      {"missing_global", sig_file(kSigLine, "trusted comment: x", ""), kInvalid},
      {"unknown_algorithm", sig_file(b64(filled(74, 'Q', 'Q')), "trusted comment: x", kGlobalLine),
       kUnsupported},
      {"unknown_algorithm_layout_fault_first",
       sig_file(b64(filled(74, 'Q', 'Q')), "trusted comment:", kGlobalLine), kInvalid},
      {"hash_based_id", sig_file(b64(filled(74, 'S', 'L')), "trusted comment: x", kGlobalLine),
       nullptr},
      {"crlf_line_ends", "c\r\n" + kSigLine + "\r\ntrusted comment: x\r\n" + kGlobalLine + "\r\n",
       nullptr},
      {"text_after_fourth_line", sig_file(kSigLine, "trusted comment: x", kGlobalLine) + "more",
       nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_signature(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(MinisignSignature, TrustedCommentKeepsTabsAndLosesLineEnd) {
  // Only the CR LF is cut; the tab and the last space stay. In minisign the global signature
  // covers the trusted comment, so trimming more would change the signed bytes.
  auto r = parse_signature("c\r\n" + kSigLine + "\r\ntrusted comment: a\tb \r\n" + kGlobalLine);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->trusted_comment, "a\tb ");
  EXPECT_EQ(r->algorithm, (std::array<std::uint8_t, 2>{'E', 'D'}));
  EXPECT_EQ(r->global_signature[0], 1);
  EXPECT_EQ(r->global_signature[1], 2);
  EXPECT_EQ(r->global_signature[63], 0x5A);
}

class MinisignWithTool : public ::testing::Test {
 protected:
  // Making a key pair runs a child process, so it is done once for the suite. A failed ASSERT
  // leaves only this function, with tool_ still null.
  static void SetUpTestSuite() {
    auto t = MinisignTool::create();
    ASSERT_TRUE(t) << t.error();
    tool_ = new MinisignTool(std::move(*t));
  }
  static void TearDownTestSuite() {
    delete tool_;
    tool_ = nullptr;
  }
  // Stops a test before its body when the suite set-up failed, so the bodies can use tool_
  // unchecked.
  void SetUp() override { ASSERT_NE(tool_, nullptr); }
  static MinisignTool* tool_;
};
MinisignTool* MinisignWithTool::tool_ = nullptr;

TEST_F(MinisignWithTool, KeyIdMatchesTheToolsComment) {
  const std::string text = tool_->public_key_text().value();
  auto key = parse_public_key(text);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->algorithm, (std::array<std::uint8_t, 2>{'E', 'd'}));
  // The tool writes the key id as a little-endian 64-bit number in upper-case hex, without
  // leading zeros.
  std::uint64_t id = 0;
  // Byte 7 is the most significant, so the loop runs downwards: bytes 34 12 followed by zeros give
  // 0x1234.
  for (int i = 7; i >= 0; --i) id = id << 8 | key->key_id[i];
  const std::string first_line = text.substr(0, text.find('\n'));
  const std::string written = first_line.substr(first_line.rfind(' ') + 1);
  // Compared as numbers, since dropped leading zeros would upset a text comparison.
  EXPECT_EQ(std::stoull(written, nullptr, 16), id) << first_line;
}

TEST_F(MinisignWithTool, BothSignatureKindsVerifyAndReadTheirFields) {
  // The fixed seed gives the same data on each run.
  std::mt19937 rng(3);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65537}}) {
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const PublicKey key = parse_public_key(tool_->public_key_text().value()).value();
    for (bool legacy : {false, true}) {
      auto text = tool_->sign(data, legacy, "version:2.0.0\tfile:x");
      ASSERT_TRUE(text) << text.error();
      auto sig = parse_signature(*text);
      ASSERT_TRUE(sig) << sig.error();
      // Only the second letter tells the two kinds apart: Ed is legacy, ED is prehashed.
      EXPECT_EQ(sig->algorithm[1], legacy ? 'd' : 'D');
      EXPECT_EQ(sig->key_id, key.key_id);
      EXPECT_EQ(sig->trusted_comment, "version:2.0.0\tfile:x");
      auto ok = verify(key, *sig, data);
      EXPECT_TRUE(ok) << size << (legacy ? " legacy: " : " prehashed: ") << ok.error();
    }
  }
}

}  // namespace
}  // namespace tovina::minisign
