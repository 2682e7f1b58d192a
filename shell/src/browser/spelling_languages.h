// Which dictionaries to ask for, from the user's locale names.
//
// Threads: pure function, any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tovina::webview {

// The locale names in the desktop's order of preference (as g_get_language_names gives them:
// "de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C") as dictionary names, best first: codeset
// and modifier dropped, "C" and "POSIX" dropped, each once; a bare language only when no
// regional form of it comes before (the dictionary library falls back from "de_AT" to any "de"
// by itself, and asking for both would load one dictionary twice).
std::vector<std::string> spelling_languages(std::span<const std::string> locale_names);

}  // namespace tovina::webview
