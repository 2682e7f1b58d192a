// Base64 with the standard alphabet (RFC 4648 section 4).
//
// decode is strict: only the alphabet and "=", canonical padding, and no stray bits in the last
// symbol, so every byte string has exactly one accepted text. When an input has several faults,
// the one reported is the first of, in this order:
//   1. "Invalid symbol {byte}, offset {offset}." for the first byte that is neither in the
//      alphabet nor "=" (the byte's decimal value);
//   2. "Invalid padding" when a symbol follows a "=" (padding inside the text);
//   3. "Invalid input length: {input length}" when the symbols before the padding leave one
//      symbol over in the last quantum;
//   4. "Invalid padding" when the count of "=" is not the one that completes the last quantum
//      (missing or too many);
//   5. "Invalid last symbol {byte}, offset {offset}." when the last symbol before the padding
//      carries bits that do not fit in the decoded bytes.
//
// decode_forgiving is the WHATWG Infra "forgiving-base64 decode": ASCII whitespace removed,
// padding optional, stray bits dropped. Every text decode accepts decodes to the same bytes under
// decode_forgiving.
//
// Pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::base64 {

tovina::Result<std::vector<std::uint8_t>> decode(std::string_view text);

// Fails with "Invalid forgiving-base64 input" (the algorithm has a single failure).
tovina::Result<std::vector<std::uint8_t>> decode_forgiving(std::string_view text);

// Canonical, padded form.
std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace tovina::base64
