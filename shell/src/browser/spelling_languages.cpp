/*
 * Turns a ranked list of locale names into dictionary names. Each name is cut at its codeset or
 * modifier, checked for shape by plausible, then compared with the names already accepted, so the
 * result depends on the input order.
 */
#include "browser/spelling_languages.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tovina::webview {
namespace {

bool plausible(std::string_view name) {
  // "ll" or "lll", then "_CC" or "_NNN": anything else is not a language a dictionary names.
  const std::size_t underscore = name.find('_');
  const std::string_view language = name.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3) return false;
  if (!std::ranges::all_of(language,
                           [](char c) { return std::islower(static_cast<unsigned char>(c)); }))
    return false;
  if (underscore == std::string_view::npos) return true;
  // "en_US/../x" arrives here cut to "en_US/": its region "US/" has three characters, but the
  // slash is not alphanumeric.
  const std::string_view region = name.substr(underscore + 1);
  return (region.size() == 2 || region.size() == 3) && std::ranges::all_of(region, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c));
         });
}

}  // namespace

std::vector<std::string> spelling_languages(std::span<const std::string> locale_names) {
  std::vector<std::string> out;
  for (const std::string& locale : locale_names) {
    std::string_view name = locale;
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX" || !plausible(name)) continue;
    if (std::ranges::find(out, name) != out.end()) continue;
    if (name.find('_') == std::string_view::npos) {
      // The underscore keeps languages apart: without it an accepted "fry_NL" would suppress "fr".
      const std::string prefix = std::string(name) + "_";
      if (std::ranges::any_of(out, [&](const std::string& n) { return n.starts_with(prefix); }))
        continue;
    }
    out.emplace_back(name);
  }
  return out;
}

}  // namespace tovina::webview
