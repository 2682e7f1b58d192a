// Where a download goes and under which name: the naming rules, free of any toolkit.
//
// Threads: pure functions, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovina::webview::downloads {

// The longest name most Linux file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::string_view kFallbackName = "download";

// A name safe to create in the download folder from what a server or page suggested: its
// last path component only (either slash); no control, format or other invisible character
// (Unicode's default-ignorable code points, line and paragraph separators, fillers); each run
// of white space one space; no invalid UTF-8; no leading dots or white space, no trailing dots
// or white space; at most kMaxNameBytes bytes with the extension kept; kFallbackName when
// nothing is left. What the name shows is what it is: nothing hides its real extension.
std::string safe_file_name(std::string_view suggested);

// The real extension of a name, what the desktop goes by: the text after its last dot ("desktop"
// for "invoice.pdf .desktop"); empty when there is none.
std::string_view extension_of(std::string_view name);

// The name's n-th alternative, the desktop's usual form: "report (1).csv" for n = 1, the name
// itself for n = 0. The stem is shortened (on a character boundary) to stay within
// kMaxNameBytes; "archive.tar.gz" keeps ".tar.gz" whole.
std::string numbered_name(std::string_view name, unsigned n);

// The hidden name a download is written under until it is complete, from 64 random bits.
std::string temporary_name(std::uint64_t random);
bool is_temporary_name(std::string_view name);

}  // namespace tovina::webview::downloads
