/*
 * Turns locale names into language tags in one pass, keeping their order.
 */
#include "browser/page_languages.h"

#include <algorithm>
#include <string_view>

namespace tovina::webview {

std::vector<std::string> page_languages(std::span<const std::string> locale_names) {
  std::vector<std::string> out;
  for (const std::string& locale : locale_names) {
    std::string_view name = locale;
    // Without either mark the position is npos, which keeps the whole name.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    std::string tag(name);
    std::ranges::replace(tag, '_', '-');
    // Compared after the cut, so "de_DE.UTF-8" and "de_DE" give one "de-DE".
    if (std::ranges::find(out, tag) == out.end()) out.push_back(std::move(tag));
  }
  if (out.empty()) out.emplace_back("en-US");
  return out;
}

}  // namespace tovina::webview
