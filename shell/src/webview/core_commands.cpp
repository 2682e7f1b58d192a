/*
 * Answers the shell's built-in page commands from constant tables, one per area, each row pairing
 * a name with its default-set flag and a handler or null. A call is looked up by area and then by
 * command; the handler returns a value or an error, and handle_core_command settles the call with
 * it. The permission catalogue reads the same tables through core_areas(), so a changed row
 * changes both what can be granted and what is answered. Compile-time checks keep names unique and
 * make sure that default commands of available areas have handlers.
 */
#include "webview/core_commands.h"

#include <algorithm>
#include <iterator>

#include "webview/core_handlers.h"

namespace tovina::webview {
namespace {

using namespace core_handlers;

// ---- app ----

Result<Json> app_name(App& app, std::string_view, const Invoke&) {
  // Name, version and identifier come from the running app's description, so they follow the
  // manifest the app was built from. Only shell_version is a constant of the shell.
  return Json(app.description().product_name);
}
Result<Json> app_version(App& app, std::string_view, const Invoke&) {
  return Json(app.description().version);
}
Result<Json> app_identifier(App& app, std::string_view, const Invoke&) {
  return Json(app.description().identifier);
}
Result<Json> shell_version(App&, std::string_view, const Invoke&) {
  // Copied into a string because the constant is a string_view.
  return Json(std::string(kShellVersion));
}
// The shell runs from the folder that holds its executable: an application bundle.
Result<Json> bundle_type(App&, std::string_view, const Invoke&) {
  return Json("app");
}
Result<Json> supports_multiple_windows(App&, std::string_view, const Invoke&) {
  return Json(true);
}
// The shell sends no application events of its own, so a listener needs no bookkeeping.
Result<Json> listener(App&, std::string_view, const Invoke&) {
  // Null still resolves the call, so a page that waits for the registration goes on. Registering
  // and removing share this handler, and the arguments are not read.
  return Json(nullptr);
}

// ---- the tables ----

constexpr bool kDefault = true;
// Marks a command the catalogue can name but the default set does not allow. Rows marked so have
// no handler in these tables, so even a capability that grants one ends in "not found".
constexpr bool kNotDefault = false;

// The rows with a handler are the default set. Giving one of the others a handler makes it
// answerable but does not grant it; that takes the flag or a capability.
constexpr CoreCommand kApp[] = {
    {"bundle_type", kDefault, bundle_type},
    {"identifier", kDefault, app_identifier},
    {"name", kDefault, app_name},
    {"register_listener", kDefault, listener},
    {"remove_listener", kDefault, listener},
    {"supports_multiple_windows", kDefault, supports_multiple_windows},
    {"version", kDefault, app_version},
    {"shell_version", kDefault, shell_version},
    {"show", kNotDefault, nullptr},
    {"hide", kNotDefault, nullptr},
    {"set_theme", kNotDefault, nullptr},
    {"default_window_icon", kNotDefault, nullptr},
    {"set_dock_visibility", kNotDefault, nullptr},
    {"data_store_identifiers", kNotDefault, nullptr},
    {"remove_data_store", kNotDefault, nullptr},
    {"exit", kNotDefault, nullptr},
    {"restart", kNotDefault, nullptr},
    {"set_badge_label", kNotDefault, nullptr},
};

// Default commands without handlers are accepted here because the area is marked unavailable in
// kAreas: its calls are rejected before a handler is looked up. The same holds for the image,
// menu, resources and tray tables.
constexpr CoreCommand kEvent[] = {
    {"emit", kDefault, nullptr},
    {"emit_to", kDefault, nullptr},
    {"listen", kDefault, nullptr},
    {"unlisten", kDefault, nullptr},
};

constexpr CoreCommand kImage[] = {
    {"from_bytes", kDefault, nullptr}, {"from_path", kDefault, nullptr}, {"new", kDefault, nullptr},
    {"rgba", kDefault, nullptr},       {"size", kDefault, nullptr},
};

constexpr CoreCommand kMenu[] = {
    {"append", kDefault, nullptr},
    {"create_default", kDefault, nullptr},
    {"get", kDefault, nullptr},
    {"insert", kDefault, nullptr},
    {"is_checked", kDefault, nullptr},
    {"is_enabled", kDefault, nullptr},
    {"items", kDefault, nullptr},
    {"new", kDefault, nullptr},
    {"popup", kDefault, nullptr},
    {"prepend", kDefault, nullptr},
    {"remove", kDefault, nullptr},
    {"remove_at", kDefault, nullptr},
    {"set_accelerator", kDefault, nullptr},
    {"set_as_app_menu", kDefault, nullptr},
    {"set_as_help_menu_for_nsapp", kDefault, nullptr},
    {"set_as_window_menu", kDefault, nullptr},
    {"set_as_windows_menu_for_nsapp", kDefault, nullptr},
    {"set_checked", kDefault, nullptr},
    {"set_enabled", kDefault, nullptr},
    {"set_icon", kDefault, nullptr},
    {"set_text", kDefault, nullptr},
    {"text", kDefault, nullptr},
};

// Each command here has a handler and is in the default set. The handler gets the row's name as
// cmd, so path_join reports its argument errors under "join", the name the page used.
constexpr CoreCommand kPath[] = {
    {"basename", kDefault, basename},
    {"dirname", kDefault, dirname},
    {"extname", kDefault, extname},
    {"is_absolute", kDefault, is_absolute},
    {"join", kDefault, path_join},
    {"normalize", kDefault, normalize},
    {"resolve", kDefault, path_resolve},
    {"resolve_directory", kDefault, resolve_directory},
    {"resolve_external_bin", kDefault, resolve_external_bin},
};

constexpr CoreCommand kResources[] = {
    {"close", kDefault, nullptr},
};

constexpr CoreCommand kTray[] = {
    {"get_by_id", kDefault, nullptr},
    {"new", kDefault, nullptr},
    {"remove_by_id", kDefault, nullptr},
    {"set_icon", kDefault, nullptr},
    {"set_icon_as_template", kDefault, nullptr},
    {"set_icon_templated", kDefault, nullptr},
    {"set_icon_with_as_template", kDefault, nullptr},
    {"set_menu", kDefault, nullptr},
    {"set_native_icon", kDefault, nullptr},
    {"set_show_menu_on_left_click", kDefault, nullptr},
    {"set_show_menu_on_right_click", kDefault, nullptr},
    {"set_temp_dir_path", kDefault, nullptr},
    {"set_title", kDefault, nullptr},
    {"set_tooltip", kDefault, nullptr},
    {"set_visible", kDefault, nullptr},
    {"show_menu", kDefault, nullptr},
};

// The four rows with handlers only read state, apart from internal_toggle_devtools, which acts on
// the calling window and can be refused by the build.
constexpr CoreCommand kWebview[] = {
    {"get_all_webviews", kDefault, all_webviews},
    {"internal_toggle_devtools", kDefault, toggle_devtools},
    {"webview_position", kDefault, webview_position},
    {"webview_size", kDefault, webview_size},
    {"create_webview", kNotDefault, nullptr},
    {"create_webview_window", kNotDefault, nullptr},
    {"webview_close", kNotDefault, nullptr},
    {"webview_show", kNotDefault, nullptr},
    {"webview_hide", kNotDefault, nullptr},
    {"set_webview_size", kNotDefault, nullptr},
    {"set_webview_position", kNotDefault, nullptr},
    {"set_webview_focus", kNotDefault, nullptr},
    {"set_webview_zoom", kNotDefault, nullptr},
    {"set_webview_background_color", kNotDefault, nullptr},
    {"set_webview_auto_resize", kNotDefault, nullptr},
    {"reparent", kNotDefault, nullptr},
    {"print", kNotDefault, nullptr},
    {"clear_all_browsing_data", kNotDefault, nullptr},
};

// Queries and the two internal toggles are the default set; nothing that changes a window is
// provided or granted.
constexpr CoreCommand kWindow[] = {
    {"activity_name", kDefault, not_on_this_platform},
    {"available_monitors", kDefault, available_monitors},
    {"current_monitor", kDefault, current_monitor},
    {"cursor_position", kDefault, cursor_position},
    {"get_all_windows", kDefault, all_windows},
    {"inner_position", kDefault, state_query<inner_position>},
    {"inner_size", kDefault, state_query<inner_size>},
    {"internal_toggle_maximize", kDefault, toggle_maximize},
    {"is_always_on_top", kDefault, state_query<flag<&WindowState::always_on_top>>},
    {"is_closable", kDefault, state_query<flag<&WindowState::closable>>},
    {"is_decorated", kDefault, state_query<flag<&WindowState::decorated>>},
    {"is_enabled", kDefault, state_query<flag<&WindowState::enabled>>},
    {"is_focused", kDefault, state_query<flag<&WindowState::focused>>},
    {"is_fullscreen", kDefault, state_query<flag<&WindowState::fullscreen>>},
    {"is_maximizable", kDefault, state_query<flag<&WindowState::maximizable>>},
    {"is_maximized", kDefault, state_query<flag<&WindowState::maximized>>},
    {"is_minimizable", kDefault, state_query<flag<&WindowState::minimizable>>},
    {"is_minimized", kDefault, state_query<flag<&WindowState::minimized>>},
    {"is_resizable", kDefault, state_query<flag<&WindowState::resizable>>},
    {"is_visible", kDefault, state_query<flag<&WindowState::visible>>},
    {"monitor_from_point", kDefault, monitor_from_point},
    {"outer_position", kDefault, state_query<outer_position>},
    {"outer_size", kDefault, state_query<outer_size>},
    {"primary_monitor", kDefault, primary_monitor},
    {"scale_factor", kDefault, state_query<scale_factor>},
    {"scene_identifier", kDefault, not_on_this_platform},
    {"theme", kDefault, state_query<theme>},
    {"title", kDefault, state_query<title>},
    {"create", kNotDefault, nullptr},
    {"center", kNotDefault, nullptr},
    {"close", kNotDefault, nullptr},
    {"destroy", kNotDefault, nullptr},
    {"show", kNotDefault, nullptr},
    {"hide", kNotDefault, nullptr},
    {"maximize", kNotDefault, nullptr},
    {"minimize", kNotDefault, nullptr},
    {"unmaximize", kNotDefault, nullptr},
    {"unminimize", kNotDefault, nullptr},
    {"toggle_maximize", kNotDefault, nullptr},
    {"start_dragging", kNotDefault, nullptr},
    {"start_resize_dragging", kNotDefault, nullptr},
    {"request_user_attention", kNotDefault, nullptr},
    {"print", kNotDefault, nullptr},
    {"set_focus", kNotDefault, nullptr},
    {"set_title", kNotDefault, nullptr},
    {"set_size", kNotDefault, nullptr},
    {"set_min_size", kNotDefault, nullptr},
    {"set_max_size", kNotDefault, nullptr},
    {"set_size_constraints", kNotDefault, nullptr},
    {"set_position", kNotDefault, nullptr},
    {"set_resizable", kNotDefault, nullptr},
    {"set_maximizable", kNotDefault, nullptr},
    {"set_minimizable", kNotDefault, nullptr},
    {"set_closable", kNotDefault, nullptr},
    {"set_decorations", kNotDefault, nullptr},
    {"set_shadow", kNotDefault, nullptr},
    {"set_always_on_top", kNotDefault, nullptr},
    {"set_always_on_bottom", kNotDefault, nullptr},
    {"set_visible_on_all_workspaces", kNotDefault, nullptr},
    {"set_content_protected", kNotDefault, nullptr},
    {"set_skip_taskbar", kNotDefault, nullptr},
    {"set_fullscreen", kNotDefault, nullptr},
    {"set_simple_fullscreen", kNotDefault, nullptr},
    {"set_cursor_grab", kNotDefault, nullptr},
    {"set_cursor_visible", kNotDefault, nullptr},
    {"set_cursor_icon", kNotDefault, nullptr},
    {"set_cursor_position", kNotDefault, nullptr},
    {"set_ignore_cursor_events", kNotDefault, nullptr},
    {"set_icon", kNotDefault, nullptr},
    {"set_progress_bar", kNotDefault, nullptr},
    {"set_badge_count", kNotDefault, nullptr},
    {"set_badge_label", kNotDefault, nullptr},
    {"set_overlay_icon", kNotDefault, nullptr},
    {"set_title_bar_style", kNotDefault, nullptr},
    {"set_theme", kNotDefault, nullptr},
    {"set_enabled", kNotDefault, nullptr},
    {"set_focusable", kNotDefault, nullptr},
    {"set_background_color", kNotDefault, nullptr},
    {"set_effects", kNotDefault, nullptr},
};

// Ties each area name to its table and says whether the shell answers it. Switching an area to
// true needs a handler for each of its default commands, or the static_assert below stops the
// build. The order is part of what core_areas() promises its callers.
constexpr CoreArea kAreas[] = {
    {"app", true, kApp},    {"event", false, kEvent},    {"image", false, kImage},
    {"menu", false, kMenu}, {"path", true, kPath},       {"resources", false, kResources},
    {"tray", false, kTray}, {"webview", true, kWebview}, {"window", true, kWindow},
};

// A name given twice would get two "allow-" permissions of one identifier and an unreachable
// handler; "-" would make its permission name collide with another command's.
constexpr bool well_formed(std::span<const CoreCommand> commands) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // An empty name would also match a call with nothing after the "|".
    if (commands[i].name.empty() || commands[i].name.find('-') != std::string_view::npos) {
      return false;
    }
    // Starting at i + 1 compares each pair once and never a name with itself: three names take
    // three comparisons.
    for (std::size_t j = i + 1; j < commands.size(); ++j) {
      if (commands[i].name == commands[j].name) return false;
    }
  }
  return true;
}

// What the default set grants must be answerable: a granted command without a handler would
// pass the permission check and then not be found.
constexpr bool defaults_answered(const CoreArea& area) {
  // An absent area may grant what it cannot answer, since its calls get the rejection that names
  // the area and never reach a handler.
  if (!area.available) return true;
  for (const auto& c : area.commands) {
    // Only the pairing of default and null fails. {"show", kNotDefault, nullptr} passes, while
    // {"name", kDefault, nullptr} in an available area would stop the build.
    if (c.in_default_set && !c.handler) return false;
  }
  return true;
}

// Checks all tables together. Two areas of one name must not exist, because the lookup takes the
// first match and the second table would never be reached.
constexpr bool areas_well_formed() {
  for (std::size_t i = 0; i < std::size(kAreas); ++i) {
    if (!well_formed(kAreas[i].commands) || !defaults_answered(kAreas[i])) return false;
    for (std::size_t j = i + 1; j < std::size(kAreas); ++j) {
      if (kAreas[i].name == kAreas[j].name) return false;
    }
  }
  return true;
}
// GCC keeps null-pointer checks in sanitizer builds, so there a handler's address is no
// constant; the other builds check the table.
#if !defined(__SANITIZE_ADDRESS__)
static_assert(areas_well_formed(), "a core area names a command twice or grants one it lacks");
#endif

}  // namespace

// The span views a constant array that lives as long as the program, so callers may keep it and
// the name views in it.
std::span<const CoreArea> core_areas() {
  return kAreas;
}

// The return value tells whether the call was settled, not whether it succeeded: a rejected call
// also returns true. For "plugin:window|title" the area is "window" and cmd is "title". On false
// the caller still owes the page an answer.
bool handle_core_command(App& app, std::string_view area, std::string_view cmd, Invoke& call) {
  // Exact, case-sensitive match; "Window" finds nothing.
  const auto found = std::find_if(std::begin(kAreas), std::end(kAreas),
                                  [&](const CoreArea& a) { return a.name == area; });
  if (found == std::end(kAreas)) return false;
  // Comes before the command lookup, so an absent area gives the same answer for whichever command
  // was asked for.
  if (!found->available) {
    call.responder.reject("The " + std::string(area) + " area is not available in this shell");
    return true;
  }
  const auto command = std::find_if(found->commands.begin(), found->commands.end(),
                                    [&](const CoreCommand& c) { return c.name == cmd; });
  // A catalogued command without a handler is treated like an unknown name. The null test must
  // come before the call below, which goes through the pointer.
  if (command == found->commands.end() || !command->handler) return false;
  // The handler sees the call as const and hands back its answer, which leaves the settling to the
  // lines below, once per call.
  auto result = command->handler(app, cmd, call);
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    // A handler's error text reaches the page unchanged, so it has to make sense there by itself.
    call.responder.reject(result.error());
  }
  return true;
}

}  // namespace tovina::webview
