#include "manifest/permissions.h"

#include <algorithm>
#include <set>

namespace tovina::acl {
namespace {

// An area as written down: its commands, those of its "default" set first, and how many of
// them that set allows. Every command gets an "allow-" and a "deny-" permission.
struct AreaSource {
  std::string_view name;
  std::string_view command_prefix;  // what goes before the command in its page-command name
  std::vector<std::string_view> commands;
  std::size_t default_count;
};

constexpr std::size_t kAll = static_cast<std::size_t>(-1);

const std::vector<AreaSource>& sources() {
  static const std::vector<AreaSource> areas = {
      {"core:app",
       "plugin:app|",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version", "show", "hide", "set_theme",
        "default_window_icon", "set_dock_visibility", "data_store_identifiers", "remove_data_store",
        "exit", "restart", "set_badge_label"},
       8},
      {"core:event", "plugin:event|", {"emit", "emit_to", "listen", "unlisten"}, kAll},
      {"core:image", "plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}, kAll},
      {"core:menu",
       "plugin:menu|",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       kAll},
      {"core:path",
       "plugin:path|",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory", "resolve_external_bin"},
       kAll},
      {"core:resources", "plugin:resources|", {"close"}, kAll},
      {"core:tray",
       "plugin:tray|",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
        "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible", "show_menu"},
       kAll},
      {"core:webview",
       "plugin:webview|",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
        "create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide",
        "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
        "set_webview_background_color", "set_webview_auto_resize", "reparent", "print",
        "clear_all_browsing_data"},
       4},
      {"core:window",
       "plugin:window|",
       {// Queries and the two internal toggles: the default set.
        "activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
        // Everything that changes a window: never granted.
        "create", "center", "close", "destroy", "show", "hide", "maximize", "minimize",
        "unmaximize", "unminimize", "toggle_maximize", "start_dragging", "start_resize_dragging",
        "request_user_attention", "print", "set_focus", "set_title", "set_size", "set_min_size",
        "set_max_size", "set_size_constraints", "set_position", "set_resizable", "set_maximizable",
        "set_minimizable", "set_closable", "set_decorations", "set_shadow", "set_always_on_top",
        "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected",
        "set_skip_taskbar", "set_fullscreen", "set_simple_fullscreen", "set_cursor_grab",
        "set_cursor_visible", "set_cursor_icon", "set_cursor_position", "set_ignore_cursor_events",
        "set_icon", "set_progress_bar", "set_badge_count", "set_badge_label", "set_overlay_icon",
        "set_title_bar_style", "set_theme", "set_enabled", "set_focusable", "set_background_color",
        "set_effects"},
       28},
      {"updater",
       "plugin:updater|",
       {"check", "download", "install", "download_and_install"},
       kAll},
  };
  return areas;
}

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<Area> build_catalogue() {
  std::vector<Area> areas;
  PermissionSet core_default{"default", {}};
  for (const auto& src : sources()) {
    Area area{std::string(src.name), {}, {}};
    PermissionSet defaults{"default", {}};
    for (auto command : src.commands) {
      const std::string full = std::string(src.command_prefix) + std::string(command);
      area.permissions.push_back({"allow-" + dashed(command), {full}, {}});
      area.permissions.push_back({"deny-" + dashed(command), {}, {full}});
    }
    const std::size_t in_default = std::min(src.default_count, src.commands.size());
    for (std::size_t i = 0; i < in_default; ++i)
      defaults.members.push_back("allow-" + dashed(src.commands[i]));
    area.sets.push_back(std::move(defaults));
    if (src.name.starts_with("core:")) core_default.members.push_back(area.name + ":default");
    areas.push_back(std::move(area));
  }
  areas.insert(areas.begin(), Area{"core", {}, {std::move(core_default)}});
  return areas;
}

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
      break;
    }
    return fail("Unknown permission or set " + qualified);
  }
};

// A grant's pattern may be given as a plain label or a glob; either way it matches whole.
bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, text); });
}

bool origin_matches(const Grant& g, const webview::Origin& origin) {
  if (g.origin != origin.kind) return false;
  return origin.kind == webview::OriginKind::Local || glob_match(g.remote_url_pattern, origin.url);
}

}  // namespace

const std::vector<Area>& catalogue() {
  static const std::vector<Area> areas = build_catalogue();
  return areas;
}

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
    Expansion expansion{areas, {}, {}};
    for (const auto& p : cap.permissions) TOVINA_TRY(expansion.expand(p));
    const Grant grant{cap.origin, cap.remote_url_pattern, cap.windows, cap.webviews, std::nullopt};
    auto add = [&](CommandTable& table, const std::string& command) {
      auto& grants = table[command];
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
    for (const auto& g : it->second) {
      if (origin_matches(g, origin)) return Decision::Refused;
    }
  }
  bool granted = false;
  if (auto it = resolved.allowed.find(command); it != resolved.allowed.end()) {
    for (const auto& g : it->second) {
      if (origin_matches(g, origin) && (any_match(g.webview_patterns, webview_label) ||
                                        any_match(g.window_patterns, window_label))) {
        granted = true;
        break;
      }
    }
  }
  if (command.starts_with("plugin:")) return granted ? Decision::Allowed : Decision::Refused;
  if (origin.kind == webview::OriginKind::Local && !resolved.has_app_section) {
    return Decision::AppCommandUnchecked;
  }
  return granted ? Decision::Allowed : Decision::Refused;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star_p = p++;
        star_t = t;
        continue;
      }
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
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tovina::acl
