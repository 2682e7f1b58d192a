/*
 * Turns the shell's command tables into permissions and answers whether a page may call a command.
 * build_catalogue makes areas of permissions and sets, resolve_permissions expands each capability
 * through them into tables of grants keyed by command name, and resolve looks a call up in those
 * tables. The catalogue and the capabilities are built once, on first use, and then shared by
 * reference.
 */
#include "manifest/permissions.h"

#include <algorithm>
#include <set>

#include "webview/core_commands.h"

namespace tovina::acl {
namespace {

// Permission identifiers use dashes where command names use underscores: download_and_install
// becomes download-and-install.
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Every command gets an "allow-" and a "deny-" permission; the "default" set allows those
// marked for it, in order.
struct CommandEntry {
  std::string_view name;
  bool in_default_set;
};

// Only the identifiers are dashed; the command text keeps its underscores, because resolve looks
// it up as the page sends it. With the prefix "plugin:updater|", download_and_install gives
// allow-download-and-install, which allows "plugin:updater|download_and_install", and a deny twin
// for the same command.
Area area_of(std::string name, std::string_view command_prefix,
             const std::vector<CommandEntry>& commands) {
  Area area{std::move(name), {}, {}};
  PermissionSet defaults{"default", {}};
  for (const auto& command : commands) {
    const std::string full = std::string(command_prefix) + std::string(command.name);
    area.permissions.push_back({"allow-" + dashed(command.name), {full}, {}});
    area.permissions.push_back({"deny-" + dashed(command.name), {}, {full}});
    // Deny permissions never enter the default set.
    if (command.in_default_set) defaults.members.push_back("allow-" + dashed(command.name));
  }
  area.sets.push_back(std::move(defaults));
  return area;
}

// The update service's area: its commands exist as permissions, none is answered by the shell.
constexpr std::string_view kUpdaterCommands[] = {"check", "download", "install",
                                                 "download_and_install"};

std::vector<Area> build_catalogue() {
  std::vector<Area> areas;
  PermissionSet core_default{"default", {}};
  // The shell's own areas, from the tables its dispatch is built on.
  for (const auto& core : webview::core_areas()) {
    std::vector<CommandEntry> commands;
    for (const auto& c : core.commands) commands.push_back({c.name, c.in_default_set});
    Area area = area_of("core:" + std::string(core.name), "plugin:" + std::string(core.name) + "|",
                        commands);
    // Qualified, since the member lives in another area than the core set that lists it.
    core_default.members.push_back(area.name + ":default");
    areas.push_back(std::move(area));
  }
  std::vector<CommandEntry> updater;
  for (auto c : kUpdaterCommands) updater.push_back({c, true});
  areas.push_back(area_of("updater", "plugin:updater|", updater));
  // Goes in last because its default set is complete only after the loop; inserting at the front
  // puts core ahead of the areas it refers to.
  areas.insert(areas.begin(), Area{"core", {}, {std::move(core_default)}});
  return areas;
}

// The state of expanding one capability. The pointers in out refer into areas, which must stay
// alive and unchanged while they are used.
struct Expansion {
  const std::vector<Area>& areas;
  std::set<std::string> visiting;
  std::vector<const Permission*> out;

  const Area* find_area(std::string_view name) const {
    for (const auto& a : areas) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

  // "area:ident" with the area the longest prefix that names a catalogue area, since area
  // names contain ":" themselves.
  Result<void> expand(const std::string& qualified) {
    // Tries the rightmost colon first. "core:window:default" splits at position 11 into the area
    // core:window and the identifier default; only if no such area existed would the area core be
    // tried with window:default. Stopping at position 0 also keeps pos - 1 from wrapping around.
    for (auto pos = qualified.rfind(':'); pos != std::string::npos && pos > 0;
         pos = qualified.rfind(':', pos - 1)) {
      const Area* area = find_area(std::string_view(qualified).substr(0, pos));
      if (!area) continue;
      const std::string_view ident = std::string_view(qualified).substr(pos + 1);
      for (const auto& p : area->permissions) {
        if (p.identifier == ident) {
          out.push_back(&p);
          return {};
        }
      }
      for (const auto& s : area->sets) {
        if (s.identifier != ident) continue;
        // visiting holds just the sets now being expanded, and each leaves it when done. A set
        // reached twice by separate paths is therefore accepted, and only one that contains itself
        // fails.
        if (!visiting.insert(qualified).second) {
          return fail("Permission set " + qualified + " includes itself");
        }
        for (const auto& member : s.members) {
          // A bare member names something of the same area; a qualified one names its area.
          const bool qualified_member = member.find(':') != std::string::npos;
          TOVINA_TRY(expand(qualified_member ? member : area->name + ":" + member));
        }
        visiting.erase(qualified);
        return {};
      }
      // Once an area matches, a missing identifier is an error; shorter prefixes are not tried.
      break;
    }
    return fail("Unknown permission or set " + qualified);
  }
};

// A grant's pattern may be given as a plain label or a glob; either way it matches whole.
bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  // An empty list matches nothing.
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, text); });
}

// The kinds must agree first. A local grant then matches any local page, while a remote one also
// tests the page's URL.
bool origin_matches(const Grant& g, const webview::Origin& origin) {
  if (g.origin != origin.kind) return false;
  return origin.kind == webview::OriginKind::Local || glob_match(g.remote_url_pattern, origin.url);
}

}  // namespace

const std::vector<Area>& catalogue() {
  static const std::vector<Area> areas = build_catalogue();
  return areas;
}

// The web view list is empty, so this capability grants by window label alone.
const std::vector<Capability>& capabilities() {
  static const std::vector<Capability> caps = {
      {"default", webview::OriginKind::Local, "", {"main", "settings"}, {}, {"core:default"}},
  };
  return caps;
}

Result<Resolved> resolve_permissions(const std::vector<Area>& areas,
                                     const std::vector<Capability>& caps) {
  Resolved resolved;
  for (const auto& cap : caps) {
    // Fresh for each capability, so the permissions gathered for one do not receive the next one's
    // grant.
    Expansion expansion{areas, {}, {}};
    for (const auto& p : cap.permissions) TOVINA_TRY(expansion.expand(p));
    const Grant grant{cap.origin, cap.remote_url_pattern, cap.windows, cap.webviews, std::nullopt};
    auto add = [&](CommandTable& table, const std::string& command) {
      auto& grants = table[command];
      // Overlapping sets can name a command more than once; an equal grant is stored once.
      if (std::find(grants.begin(), grants.end(), grant) == grants.end()) grants.push_back(grant);
    };
    for (const Permission* p : expansion.out) {
      for (const auto& c : p->allow) add(resolved.allowed, c);
      for (const auto& c : p->deny) add(resolved.denied, c);
    }
  }
  return resolved;
}

Decision resolve(const Resolved& resolved, std::string_view command, std::string_view window_label,
                 std::string_view webview_label, const webview::Origin& origin) {
  if (auto it = resolved.denied.find(command); it != resolved.denied.end()) {
    // A denial is checked first and looks only at the origin, not at the labels, so it overrides
    // an allowing grant for every window and web view with a matching origin.
    for (const auto& g : it->second) {
      if (origin_matches(g, origin)) return Decision::Refused;
    }
  }
  bool granted = false;
  if (auto it = resolved.allowed.find(command); it != resolved.allowed.end()) {
    for (const auto& g : it->second) {
      // The origin must match, and then either label is enough.
      if (origin_matches(g, origin) && (any_match(g.webview_patterns, webview_label) ||
                                        any_match(g.window_patterns, window_label))) {
        granted = true;
        break;
      }
    }
  }
  // Plugin commands always need a grant. Other commands from a local page pass unchecked while
  // there is no application section; from a remote page they need a grant too.
  if (command.starts_with("plugin:")) return granted ? Decision::Allowed : Decision::Refused;
  if (origin.kind == webview::OriginKind::Local && !resolved.has_app_section) {
    return Decision::AppCommandUnchecked;
  }
  return granted ? Decision::Allowed : Decision::Refused;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  // The last star seen and the text position where its run ends. For "a*c" on "abcc", the star
  // first takes "b" and c matches the first c, but text is left over; the star then takes "bc" and
  // the last c matches.
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star_p = p++;
        star_t = t;
        continue;
      }
      // A backslash at the very end of the pattern has nothing to escape and is compared as an
      // ordinary character.
      if (c == '\\' && p + 1 < pattern.size()) {
        if (pattern[p + 1] == text[t]) {
          p += 2;
          ++t;
          continue;
        }
      } else if (c == '?' || c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    // Without an earlier star there is nothing to retry. Otherwise the star takes one more
    // character and matching resumes just after it.
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so the match holds only if nothing but stars remained in the pattern; an
  // empty pattern matches only empty text.
  return p == pattern.size();
}

}  // namespace tovina::acl
