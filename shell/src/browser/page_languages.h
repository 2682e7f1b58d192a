// Which languages pages are told the user reads (navigator.language, Accept-Language).
//
// Threads: pure function, any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tovina::webview {

// The locale names in the desktop's order of preference (as g_get_language_names gives them:
// "de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C") as BCP 47 tags, best first: codeset and
// modifier dropped, "_" written "-", each once. "C" and "POSIX" name no language; when nothing
// else is left the answer is "en-US", the language the shell itself is written in, because a
// page given "C" fails in Intl (RangeError) and servers cannot negotiate with it.
std::vector<std::string> page_languages(std::span<const std::string> locale_names);

}  // namespace tovina::webview
