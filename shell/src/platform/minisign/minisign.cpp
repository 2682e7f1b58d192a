/*
 * Parses minisign key and signature text into fixed-size fields and checks data against them with
 * libsodium. Both parsers split the text into lines, decode the Base64 ones to an exact length and
 * cut the bytes up by position. verify() takes the two parsed values, compares algorithm and key
 * id, then checks two signatures: one over the data or its digest, one over the first signature
 * plus the trusted comment. Success needs both.
 */
#include "platform/minisign/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "platform/base64/base64.h"

namespace tovina::minisign {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

enum class Family { kEd25519, kHashBased, kUnknown };

// "Ed" and "ED" share a family, so a key marked "Ed" can verify a signature marked "ED".
Family family_of(const std::array<std::uint8_t, 2>& id) {
  if (id[0] == 'E' && (id[1] == 'd' || id[1] == 'D')) return Family::kEd25519;
  if (id[0] == 'S' && id[1] == 'L') return Family::kHashBased;
  return Family::kUnknown;
}

// verify() asks this of the signature, not of the key: the signature's id alone decides whether
// the data is hashed first.
bool is_prehashed(const std::array<std::uint8_t, 2>& id) {
  return id[0] == 'E' && id[1] == 'D';
}

// The first `count` lines; false when the text has fewer. Each line loses its trailing CR/LF.
bool split_lines(std::string_view text, std::size_t count, std::vector<std::string_view>& lines) {
  // The lines are views into text, which must outlive them, and the vector must come in empty
  // because its size is the count. A final newline opens one more, empty line: "a\n" yields "a"
  // and "" for a count of 2, but fails for 3.
  std::size_t pos = 0;
  while (lines.size() < count) {
    if (pos > text.size()) return false;
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return true;
}

// Leaves out untouched when decoding fails or the length is not exactly N.
template <std::size_t N>
bool decode_exact(std::string_view line, std::array<std::uint8_t, N>& out) {
  auto bytes = tovina::base64::decode(line);
  if (!bytes || bytes->size() != N) return false;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

bool sodium_ready() {
  // sodium_init returns 0 the first time, 1 when already done and -1 on failure. The static runs
  // it once, even with several threads, and remembers the outcome.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

tovina::Result<PublicKey> parse_public_key(std::string_view file_text) {
  std::vector<std::string_view> lines;
  // 42 = 2 (algorithm) + 8 (key id) + 32 (key), which gives the offsets 0, 2 and 10 below.
  std::array<std::uint8_t, 42> raw{};
  if (!split_lines(file_text, 2, lines) || !decode_exact(lines[1], raw)) {
    return tovina::fail(kInvalidEncoding);
  }
  PublicKey key;
  std::copy_n(raw.begin(), 2, key.algorithm.begin());
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  if (family_of(key.algorithm) == Family::kUnknown) return tovina::fail(kUnsupported);
  return key;
}

tovina::Result<Signature> parse_signature(std::string_view file_text) {
  std::vector<std::string_view> lines;
  // 74 = 2 (algorithm) + 8 (key id) + 64 (signature).
  std::array<std::uint8_t, 74> raw{};
  Signature sig;
  // split_lines comes first, since the later conditions index lines. The prefix is 17 characters
  // long, so a line holding just the prefix passes and gives an empty comment.
  if (!split_lines(file_text, 4, lines) || !decode_exact(lines[1], raw) || lines[2].size() <= 16 ||
      !lines[2].starts_with(kTrustedPrefix) || !decode_exact(lines[3], sig.global_signature)) {
    return tovina::fail(kInvalidEncoding);
  }
  std::copy_n(raw.begin(), 2, sig.algorithm.begin());
  std::copy_n(raw.begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw.begin() + 10, 64, sig.signature.begin());
  // The line ending is already gone, so the global signature is checked over the comment without
  // CR or LF.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (family_of(sig.algorithm) == Family::kUnknown) return tovina::fail(kUnsupported);
  return sig;
}

tovina::Result<void> verify(const PublicKey& key, const Signature& signature,
                            std::span<const std::uint8_t> data) {
  const Family kf = family_of(key.algorithm);
  const Family sf = family_of(signature.algorithm);
  // Repeats the parsers' check because both structs are plain values that a caller can fill in
  // directly.
  if (kf == Family::kUnknown || sf == Family::kUnknown) return tovina::fail(kUnsupported);
  if (kf != sf) return tovina::fail("Unexpected signature algorithm");
  // Settled before any crypto: a signature by another key must say so, not "failed".
  if (key.key_id != signature.key_id) {
    return tovina::fail("The signature was created with a different key than the one provided");
  }
  // Only two hash-based ids get this far.
  if (kf != Family::kEd25519) return tovina::fail(kUnsupported);
  if (!sodium_ready()) return tovina::fail(kFailed);

  int rc;
  if (is_prehashed(signature.algorithm)) {
    // Digested in place, piece by piece: the package is never copied.
    crypto_generichash_state state;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // No key is used, and the digest length given here must match the one given to the final call.
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    constexpr std::size_t kChunk = 1 << 20;
    // Pieces are 1 MiB: 2.5 MiB of data takes updates of 1, 1 and 0.5 MiB. Empty data skips the
    // loop and yields the digest of nothing.
    for (std::size_t off = 0; off < data.size(); off += kChunk) {
      const std::size_t n = std::min(kChunk, data.size() - off);
      crypto_generichash_update(&state, data.data() + off, n);
    }
    crypto_generichash_final(&state, digest.data(), digest.size());
    // The signed message here is the digest, not the data.
    rc = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                     key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return tovina::fail(kFailed);

  // Rebuilds the globally signed message, the 64 signature bytes followed directly by the comment.
  // This ties the comment to this one signature: changing either makes the check fail.
  std::vector<std::uint8_t> global;
  global.reserve(signature.signature.size() + signature.trusted_comment.size());
  global.insert(global.end(), signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return tovina::fail(kFailed);
  }
  return {};
}

}  // namespace tovina::minisign
