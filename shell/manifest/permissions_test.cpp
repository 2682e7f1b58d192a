/*
 * Checks how permission areas and capabilities are turned into tables of allowed and denied
 * commands, and how a single call is then decided from those tables. The Catalogue tests look at
 * the raw areas, the Resolution tests feed areas and capabilities to resolve_permissions, and the
 * AccessCheck tests hand a Resolved value to resolve with a command, window label, webview label
 * and origin. Some tests use the built-in catalogue() and capabilities(); others use small
 * hand-made tables, so that one rule shows by itself. The Glob table tests the pattern matcher
 * alone.
 */
#include "manifest/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace tovina::acl {
namespace {

using webview::Origin;
using webview::OriginKind;

// Splits the words at whitespace and puts the plugin prefix before each: "window" with "title
// theme" gives "plugin:window|title" and "plugin:window|theme". The area goes in without "core:",
// because command names do not carry that part.
std::vector<std::string> split(const std::string& area, const std::string& words) {
  std::vector<std::string> out;
  std::istringstream in(words);
  for (std::string w; in >> w;) out.push_back("plugin:" + area + "|" + w);
  return out;
}

// The 97 commands of the default core set, written out independently of the catalogue.
std::set<std::string> expected_granted() {
  std::set<std::string> all;
  // Adjacent literals are joined by the compiler, so each line that continues must end in a blank;
  // otherwise "remove" and "remove_at" would fuse into one word.
  const std::vector<std::pair<std::string, std::string>> areas = {
      {"app",
       "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
       "version shell_version"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove "
       "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"path",
       "basename dirname extname is_absolute join normalize resolve resolve_directory "
       "resolve_external_bin"},
      {"resources", "close"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated "
       "set_icon_with_as_template set_menu set_native_icon set_show_menu_on_left_click "
       "set_show_menu_on_right_click set_temp_dir_path set_title set_tooltip set_visible "
       "show_menu"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window",
       "activity_name available_monitors current_monitor cursor_position get_all_windows "
       "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
       "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
       "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
       "outer_size primary_monitor scale_factor scene_identifier theme title"},
  };
  for (const auto& [area, words] : areas) {
    // The range-for keeps the vector returned by split alive until the loop ends, so the
    // references stay valid.
    for (auto& c : split(area, words)) all.insert(c);
  }
  return all;
}

// Compares the full area name, "core:" included, and gives null when there is none. The pointer
// refers into what catalogue() returns, so that must be a reference to storage that outlives the
// call.
const Area* area_named(std::string_view name) {
  for (const auto& a : catalogue()) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Permissions come in allow and deny pairs, so their count is twice the number of commands: 158 in
// core:window means 79 commands, of which 28 are in the default set. The "core" area has no
// permissions of its own, only a default set with 9 members.
TEST(Catalogue, EveryAreaHasItsPermissionAndDefaultSetCounts) {
  struct Row {
    const char* area;
    std::size_t permissions, defaults;
  };
  const std::vector<Row> rows = {
      {"core", 0, 9},           {"core:app", 36, 8},   {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 18, 9},
      {"core:resources", 2, 1}, {"core:tray", 32, 16}, {"core:webview", 36, 4},
      {"core:window", 158, 28}, {"updater", 8, 4},
  };
  // Equal sizes catch an area added without a row here; the lookup in the loop catches a row whose
  // area is gone.
  EXPECT_EQ(catalogue().size(), rows.size());
  for (const auto& r : rows) {
    const Area* a = area_named(r.area);
    // These checks are fatal because the following lines dereference the pointer and read sets[0].
    ASSERT_NE(a, nullptr) << r.area;
    EXPECT_EQ(a->permissions.size(), r.permissions) << r.area;
    ASSERT_EQ(a->sets.size(), 1u) << r.area;
    EXPECT_EQ(a->sets[0].identifier, "default") << r.area;
    EXPECT_EQ(a->sets[0].members.size(), r.defaults) << r.area;
  }
}

// Each permission must name exactly one command, on the side its prefix says, and its identifier
// must follow from that command. An area with no permissions passes this loop untouched.
TEST(Catalogue, PermissionsComeInAllowDenyPairsNamedForTheirCommand) {
  for (const auto& area : catalogue()) {
    std::set<std::string> ids;
    for (const auto& p : area.permissions) {
      EXPECT_TRUE(ids.insert(p.identifier).second) << area.name << " " << p.identifier;
      const bool allow = p.identifier.starts_with("allow-");
      // After this check a false allow can only mean "deny-", which the choices below depend on.
      ASSERT_TRUE(allow || p.identifier.starts_with("deny-")) << p.identifier;
      const auto& commands = allow ? p.allow : p.deny;
      ASSERT_EQ(commands.size(), 1u) << p.identifier;
      EXPECT_TRUE((allow ? p.deny : p.allow).empty()) << p.identifier;
      // "allow-set-title" of core:window names "plugin:window|set_title".
      const std::string prefix =
          "plugin:" + (area.name.starts_with("core:") ? area.name.substr(5) : area.name) + "|";
      // Must hold before the substr below, which throws when its start lies past the end of the
      // string.
      ASSERT_TRUE(commands[0].starts_with(prefix)) << commands[0];
      // Rebuilds the identifier from the command: "plugin:updater|download_and_install" loses its
      // prefix, becomes "download-and-install" and gives "allow-download-and-install" or its deny
      // form.
      std::string dashed = commands[0].substr(prefix.size());
      for (char& c : dashed) c = c == '_' ? '-' : c;
      EXPECT_EQ(p.identifier, (allow ? "allow-" : "deny-") + dashed);
      // The opposite permission must exist in the same area, so a command can be denied wherever
      // it can be allowed, and the other way round.
      const std::string twin = (allow ? "deny-" : "allow-") + dashed;
      EXPECT_TRUE(std::any_of(area.permissions.begin(), area.permissions.end(),
                              [&](const Permission& q) { return q.identifier == twin; }))
          << twin;
    }
  }
  // One pair is also spelled out literally, so the test does not rest on the derived names alone.
  const Area* window = area_named("core:window");
  ASSERT_NE(window, nullptr);
  const auto it =
      std::find_if(window->permissions.begin(), window->permissions.end(),
                   [](const Permission& p) { return p.identifier == "allow-set-title"; });
  ASSERT_NE(it, window->permissions.end());
  EXPECT_EQ(it->allow, std::vector<std::string>{"plugin:window|set_title"});
}

// The vectors are compared in order, so moving a member fails the test too. Members are written
// without their area here. That the set exists does not grant it: BuildTable expects the updater
// commands to be refused.
TEST(Catalogue, UpdaterDefaultSetIsItsFourAllowPermissions) {
  const Area* u = area_named("updater");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->sets[0].members,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));
}

// Resolves the built-in data and expects the same single grant under every command: local pages,
// in the windows "main" and "settings", with no webview patterns. Widening a capability or adding
// a second one for the same command shows up here.
TEST(Resolution, YieldsExactlyTheDefaultCoreCommandsWithOneIdenticalLocalGrant) {
  auto resolved = resolve_permissions(catalogue(), capabilities());
  ASSERT_TRUE(resolved) << resolved.error();
  std::set<std::string> names;
  // The order of the values is origin kind, URL pattern, window patterns, webview patterns and a
  // last optional value.
  const Grant expected{OriginKind::Local, "", {"main", "settings"}, {}, std::nullopt};
  for (const auto& [name, grants] : resolved->allowed) {
    names.insert(name);
    // Fatal, because grants[0] is read next.
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_EQ(grants[0], expected) << name;
  }
  // The areas add up as 8 + 4 + 5 + 22 + 9 + 1 + 16 + 4 + 28 = 97. The literal count backs up the
  // set comparison, since a word repeated in the list would merge unnoticed.
  EXPECT_EQ(names.size(), 97u);
  EXPECT_EQ(names, expected_granted());
  EXPECT_TRUE(resolved->denied.empty());
  // Without an application section, local application commands go unchecked, which BuildTable
  // relies on.
  EXPECT_FALSE(resolved->has_app_section);
}

TEST(Resolution, UnknownOrCyclicMembersFailTheBuild) {
  // The "default" set reaches "loop" by its short name, and "loop" holds itself by its full name,
  // so both ways of naming a member are used.
  std::vector<Area> areas = {
      {"core:x",
       {{"allow-a", {"plugin:x|a"}, {}}},
       {{"default", {"allow-a", "loop"}}, {"loop", {"core:x:loop"}}}},
  };
  // Wraps one identifier in an otherwise fixed local capability for "main", so that only the
  // identifier differs between the calls.
  auto cap = [](std::string perm) {
    return std::vector<Capability>{{"c", OriginKind::Local, "", {"main"}, {}, {std::move(perm)}}};
  };
  // Succeeds although the areas contain a cycle: a set is followed only when a capability leads to
  // it.
  EXPECT_TRUE(resolve_permissions(areas, cap("core:x:allow-a")));
  auto unknown = resolve_permissions(areas, cap("core:x:allow-b"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown permission or set core:x:allow-b");
  // A missing area gives the same message as a missing permission, with the full identifier as the
  // capability wrote it.
  auto no_area = resolve_permissions(areas, cap("core:y:default"));
  ASSERT_FALSE(no_area);
  EXPECT_EQ(no_area.error(), "Unknown permission or set core:y:default");
  // The message names the set that closes the cycle, "loop", not the "default" set through which
  // it was reached.
  auto cycle = resolve_permissions(areas, cap("core:x:default"));
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error(), "Permission set core:x:loop includes itself");
}

// One capability both allows and denies the same command. The refusal shows that an entry in the
// denied table beats a grant that would otherwise match.
TEST(Resolution, DenyPermissionsGoToTheDeniedTable) {
  std::vector<Area> areas = {
      {"core:x", {{"allow-a", {"plugin:x|a"}, {}}, {"deny-a", {}, {"plugin:x|a"}}}, {}}};
  std::vector<Capability> caps = {
      {"c", OriginKind::Local, "", {"main"}, {}, {"core:x:allow-a", "core:x:deny-a"}}};
  auto r = resolve_permissions(areas, caps);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->denied.count("plugin:x|a"), 1u);
  EXPECT_EQ(
      resolve(*r, "plugin:x|a", "main", "main", Origin{OriginKind::Local, "tovina://localhost/"}),
      Decision::Refused);
}

struct CheckCase {
  const char* name;
  std::string command;
  std::string window;
  std::string webview;
  Origin origin;
  Decision expected;
};

// Names without "plugin:" are application commands: from a local page they pass unchecked,
// whatever the window and even if unknown, and from a remote page they are refused. Plugin
// commands need a grant, and with the built-in data only local pages in "main" or "settings" have
// one. Labels match whole and by case, so "main2", "mai" and "Main" fail, and a trailing blank in
// a command makes it another command.
TEST(AccessCheck, BuildTable) {
  auto r = resolve_permissions(catalogue(), capabilities());
  ASSERT_TRUE(r);
  const Origin local{OriginKind::Local, "tovina://localhost/index.html"};
  const Origin remote{OriginKind::Remote, "https://erp.example.com/app"};
  const std::vector<CheckCase> cases = {
      {"app_command_local_main", "get_server_url", "main", "main", local,
       Decision::AppCommandUnchecked},
      {"app_command_local_settings", "set_server_url", "settings", "settings", local,
       Decision::AppCommandUnchecked},
      {"app_command_local_other_window", "print_main_window", "other", "other", local,
       Decision::AppCommandUnchecked},
      {"app_command_remote", "get_secure_value", "main", "main", remote, Decision::Refused},
      {"unknown_app_command_local", "no_such", "main", "main", local,
       Decision::AppCommandUnchecked},
      {"granted_local_main", "plugin:window|title", "main", "main", local, Decision::Allowed},
      {"granted_local_settings", "plugin:path|join", "settings", "settings", local,
       Decision::Allowed},
      {"granted_other_window", "plugin:window|title", "other", "other", local, Decision::Refused},
      {"granted_main2", "plugin:window|title", "main2", "main2", local, Decision::Refused},
      {"granted_prefix_of_label", "plugin:window|title", "mai", "mai", local, Decision::Refused},
      {"granted_label_case", "plugin:window|title", "Main", "Main", local, Decision::Refused},
      {"granted_remote", "plugin:window|title", "main", "main", remote, Decision::Refused},
      {"webview_label_irrelevant", "plugin:window|title", "main", "whatever", local,
       Decision::Allowed},
      {"set_title_refused", "plugin:window|set_title", "main", "main", local, Decision::Refused},
      {"updater_check_refused", "plugin:updater|check", "main", "main", local, Decision::Refused},
      {"updater_install_refused", "plugin:updater|download_and_install", "settings", "settings",
       local, Decision::Refused},
      {"unknown_area", "plugin:fs|read", "main", "main", local, Decision::Refused},
      {"name_with_trailing_blank", "plugin:window|title ", "main", "main", local,
       Decision::Refused},
  };
  // The check is not fatal, so one run reports each failing row by its name.
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(*r, c.command, c.window, c.webview, c.origin), c.expected) << c.name;
  }
}

// A matching window pattern or a matching webview pattern is enough. Window "other" fails "main",
// yet webview "side-1" fits "side-*" and the call is allowed.
TEST(AccessCheck, WebviewPatternsGrantWhenTheWindowPatternDoesNot) {
  Resolved r;
  r.allowed["plugin:x|a"] = {{OriginKind::Local, "", {"main"}, {"side-*"}, std::nullopt}};
  r.allowed["plugin:x|b"] = {{OriginKind::Remote, "https://erp.example.com/*", {"main"}, {}, {}}};
  const Origin local{OriginKind::Local, "tovina://localhost/"};
  EXPECT_EQ(resolve(r, "plugin:x|a", "other", "side-1", local), Decision::Allowed);
  EXPECT_EQ(resolve(r, "plugin:x|a", "other", "sid", local), Decision::Refused);
  EXPECT_EQ(resolve(r, "plugin:x|b", "main", "main",
                    Origin{OriginKind::Remote, "https://erp.example.com/a"}),
            Decision::Allowed);
  EXPECT_EQ(resolve(r, "plugin:x|b", "main", "main",
                    Origin{OriginKind::Remote, "https://erp.example.com.evil/a"}),
            Decision::Refused);
  // A remote grant does not cover a local page, even when the window label fits.
  EXPECT_EQ(resolve(r, "plugin:x|b", "main", "main", local), Decision::Refused);
  // With an application section, an application command needs a grant even when local.
  r.has_app_section = true;
  r.allowed["app_cmd"] = {{OriginKind::Local, "", {"main"}, {}, std::nullopt}};
  EXPECT_EQ(resolve(r, "app_cmd", "main", "main", local), Decision::Allowed);
  EXPECT_EQ(resolve(r, "app_cmd", "settings", "settings", local), Decision::Refused);
  // With no entry at all the command is refused; without the section the same call would have been
  // AppCommandUnchecked.
  EXPECT_EQ(resolve(r, "other_cmd", "main", "main", local), Decision::Refused);
}

// The denied entry is for remote pages, so the local grant still works. A denied entry also stops
// a local application command that would otherwise go unchecked, as "local_denied" shows.
TEST(AccessCheck, DeniedEntryRefusesOnlyItsOriginKind) {
  Resolved r;
  r.allowed["plugin:x|a"] = {{OriginKind::Local, "", {"*"}, {}, std::nullopt}};
  r.denied["plugin:x|a"] = {{OriginKind::Remote, "https://*", {"*"}, {}, std::nullopt}};
  r.denied["local_denied"] = {{OriginKind::Local, "", {"*"}, {}, std::nullopt}};
  EXPECT_EQ(resolve(r, "plugin:x|a", "w", "w", Origin{OriginKind::Local, "tovina://localhost/"}),
            Decision::Allowed);
  EXPECT_EQ(resolve(r, "plugin:x|a", "w", "w", Origin{OriginKind::Remote, "https://a/"}),
            Decision::Refused);
  EXPECT_EQ(resolve(r, "local_denied", "w", "w", Origin{OriginKind::Local, "tovina://localhost/"}),
            Decision::Refused);
}

TEST(Glob, MatchesWholeText) {
  struct G {
    const char* pattern;
    const char* text;
    bool match;
  };
  // "*" takes a run of characters, also an empty one, and "?" takes exactly one, so "m?in" fails
  // on "min". In source "\\*" is a backslash and a star, which matches a literal star only; a
  // backslash at the very end stands for itself. "a*b*c" fails on "aXbYcZ" because the text must
  // end where the pattern does. "a*a*a*b" against a run of a's makes the matcher try its stars
  // without ever finding the "b".
  const std::vector<G> cases = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main2", true},
      {"*2", "main2", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"main\\", "main\\", true},
      {"M*", "main", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

}  // namespace
}  // namespace tovina::acl
