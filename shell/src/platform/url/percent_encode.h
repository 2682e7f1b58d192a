// Percent-encode sets and percent-decoding. Internal to the URL parser.
// All functions take and give bytes; the text they are given is valid UTF-8, so encoding each
// byte of a code point is the same as encoding the code point.
#pragma once

#include <string>
#include <string_view>

namespace tovina::url::detail {

enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
};

// An ASCII hex digit, and its value (for a hex digit only).
bool is_hex(char c);
int hex_value(char c);

// Whether the byte (one of a code point's UTF-8 bytes) is in the set.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte`, or its "%XX" form when it is in `set`.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// Turns every "%XX" with two hex digits into its byte; a lone '%' stays.
std::string percent_decode(std::string_view text);

}  // namespace tovina::url::detail
