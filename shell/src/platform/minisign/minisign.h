// minisign public key and signature files, and Ed25519 verification of data against them.
//
// Public key file: an untrusted comment line, then Base64 of algorithm id (2 bytes), key id (8)
// and Ed25519 key (32). Signature file: an untrusted comment line; Base64 of algorithm id (2),
// key id (8) and signature (64); "trusted comment: " and the trusted comment; Base64 of the
// global signature (64), which signs the signature bytes followed by the trusted comment.
// Algorithm ids: "Ed" signs the data itself, "ED" signs its BLAKE2b-512 digest, "SL" is a
// hash-based scheme that is recognised but never verified here.
//
// Pure functions over values: safe from any thread. verify reads the data without copying it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tovina::minisign {

struct PublicKey {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Fails with "Invalid encoding in minisign data" (fewer than two lines, second line not strict
// Base64 of exactly 42 bytes) or, after that, "This signature algorithm is not supported by this
// implementation" (algorithm id none of Ed, ED, SL). A trailing CR or LF of a line is ignored.
tovina::Result<PublicKey> parse_public_key(std::string_view file_text);

// Fails with "Invalid encoding in minisign data" (fewer than four lines, line 2 not Base64 of 74
// bytes, line 3 not "trusted comment: " and the comment, line 4 not Base64 of 64 bytes) or, after
// the whole layout is read, "This signature algorithm is not supported by this implementation".
tovina::Result<Signature> parse_signature(std::string_view file_text);

// Checks, in order: algorithm families agree ("Unexpected signature algorithm"); key ids agree
// ("The signature was created with a different key than the one provided"), before any crypto;
// the signature over the data (or its digest for ED) and then the global signature over
// signature and trusted comment ("The signature verification failed"). An SL key with an SL
// signature fails with "This signature algorithm is not supported by this implementation".
tovina::Result<void> verify(const PublicKey& key, const Signature& signature,
                            std::span<const std::uint8_t> data);

}  // namespace tovina::minisign
