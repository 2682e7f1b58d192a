/*
 * Copies the webview layer's facts out of a Context into an AppDescription, and turns the build's
 * text list of desktop schemes into separate lower-case names. Permission checks travel along as a
 * function that holds its own tables.
 */
#include "manifest/description.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "manifest/build_values.h"

namespace tovina::manifest {
namespace {

// "a;B;c:" → a, b, c: the build's list as the rules compare schemes.
std::vector<std::string> desktop_schemes(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    // Without a further separator find_first_of gives npos, which min turns into the rest of the
    // list.
    const std::size_t end = std::min(list.find_first_of(";, "), list.size());
    std::string scheme(list.substr(0, end));
    // Drops the separator too, but never more than is left: for a final "c:", end is 2 and min(3,
    // 2) removes 2.
    list.remove_prefix(std::min(end + 1, list.size()));
    while (!scheme.empty() && scheme.back() == ':') scheme.pop_back();
    // tolower is undefined for negative values, hence the unsigned char.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Neighbouring separators, as in "a; b", leave an empty piece, which is skipped.
    if (!scheme.empty()) out.push_back(std::move(scheme));
  }
  return out;
}

}  // namespace

webview::AppDescription describe(const Context& context) {
  webview::AppDescription d;
  d.identifier = context.config.identifier;
  d.package_name = context.package.package_name;
  d.product_name = context.config.product_name;
  d.version = context.config.version;
  d.windows = context.config.windows;
  d.plugin_sections = context.config.plugins;
  d.injected_scripts = context.injected_scripts;
  d.default_icon = context.default_icon;
  d.assets = context.assets;
  d.dev_build = context.dev_build;
  d.dev_url = context.config.build.dev_url;
  d.desktop_schemes = desktop_schemes(build_values::kDesktopSchemes);
  // Captures the tables by copy, so the check stays valid after the context is gone.
  d.access = [acl = context.acl](std::string_view command, std::string_view window_label,
                                 std::string_view webview_label, const webview::Origin& origin) {
    return acl::resolve(acl, command, window_label, webview_label, origin) !=
           acl::Decision::Refused;
  };
  return d;
}

}  // namespace tovina::manifest
