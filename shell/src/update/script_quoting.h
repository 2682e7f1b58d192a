// Quoting of values written into script texts that another interpreter reads.
//
// Pure functions: safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovina::update {

// The value as one POSIX shell word: its bytes read as UTF-8 (each ill-formed part becomes
// U+FFFD), every ' written as '\'' and the whole enclosed in single quotes. The shell reads
// it back as the same text, with no expansion of any kind.
std::string shell_single_quote(std::string_view value);

// The value as an AppleScript string literal: every backslash doubled, every double quote
// preceded by a backslash, the whole enclosed in double quotes.
std::string applescript_string(std::string_view value);

}  // namespace tovina::update
