// The script that carries the shell's pages' texts in the user's language (www/translate.js
// applies it). Served on the private scheme as page-texts.js.
#pragma once

#include <string>
#include <string_view>

namespace tovina::webview::gtk {

// The private-scheme path of the script.
inline constexpr std::string_view kPageTextsPath = "page-texts.js";

// "window.tovinaTexts = {...};" with each page text that has a translation in the user's
// language; an empty object where none has one, so the pages stay as written.
std::string page_texts_script();

}  // namespace tovina::webview::gtk
