// Text helpers over UTF-8 byte strings.
//
// Pure functions: safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovina::text {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence).
bool is_valid_utf8(std::string_view bytes);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// The text without the White_Space characters at both ends. The input must be valid UTF-8;
// bytes that do not decode are treated as ordinary characters and are kept.
std::string_view trim_unicode_whitespace(std::string_view text);

// The bytes read as UTF-8, each maximal ill-formed subpart replaced by U+FFFD (the Unicode
// Standard's recommended practice), so the result is always well-formed.
std::string utf8_lossy(std::string_view bytes);

// ASCII upper case letters to lower case; everything else unchanged.
std::string ascii_lower(std::string_view text);

// The text between curly double quotes, as the shell's messages name a file or an address:
// "“report.pdf”".
std::string quoted(std::string_view text);

}  // namespace tovina::text
