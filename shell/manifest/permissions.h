// Page permissions: the permission catalogue of the shell's command areas, the capabilities
// that pick permissions for windows, the resolved command tables built from both, and the
// access check the bridge runs for every page call.
//
// Everything here is built-in data or a pure function of it: the resolved tables are
// immutable once built and safe to read from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "webview/types.h"

namespace tovina::acl {

// One way a command may (or may not) be called.
struct Grant {
  webview::OriginKind origin = webview::OriginKind::Local;
  // For a remote grant: glob pattern over the calling page's whole URL.
  std::string remote_url_pattern;
  std::vector<std::string> window_patterns;   // glob patterns over the whole window label
  std::vector<std::string> webview_patterns;  // glob patterns over the whole web view label
  std::optional<std::string> scope;

  bool operator==(const Grant&) const = default;
};

using CommandTable = std::map<std::string, std::vector<Grant>, std::less<>>;

struct Resolved {
  CommandTable allowed;
  CommandTable denied;
  // Whether the catalogue has a section for the application's own commands; without one, the
  // application's commands are not checked for local pages.
  bool has_app_section = false;
};

// A permission of an area: the commands (full page-command names) it allows and denies.
struct Permission {
  std::string identifier;  // "allow-set-title", unique within its area
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// A named list of permission or set identifiers. Inside its own area an identifier is bare
// ("allow-title", "default"); from elsewhere it carries the area in front
// ("core:window:allow-title", "core:window:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;
};

struct Area {
  std::string name;  // "core:window", "updater", "core"
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

// A grant of permissions or sets (fully qualified identifiers) to windows and web views.
struct Capability {
  std::string identifier;
  webview::OriginKind origin = webview::OriginKind::Local;
  std::string remote_url_pattern;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

// The shell's built-in catalogue, one entry per area.
const std::vector<Area>& catalogue();
// The build's capabilities: core:default to the windows main and settings, local pages.
const std::vector<Capability>& capabilities();

// Expands every capability's permissions through the catalogue's sets into the command
// tables. Fails with a text naming an unknown permission or set, or a cycle of sets.
Result<Resolved> resolve_permissions(const std::vector<Area>& catalogue,
                                     const std::vector<Capability>& capabilities);

enum class Decision {
  Allowed,              // a matching grant exists
  Refused,              // "Command {} not allowed by ACL"
  AppCommandUnchecked,  // an application command from a local page, passed on without a grant
};

// The access check for one call.
Decision resolve(const Resolved& resolved, std::string_view command, std::string_view window_label,
                 std::string_view webview_label, const webview::Origin& origin);

// Glob matching of the whole text: "*" any run of characters, "?" one character, "\" makes
// the next character literal. No partial matches: "main" does not match "main2".
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tovina::acl
