#include "webview/core_commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "webview/arguments.h"

namespace tovina::webview {
namespace {

namespace fs = std::filesystem;

Json size_json(PhysicalSize s) {
  return Json{{"width", s.width}, {"height", s.height}};
}
Json position_json(PhysicalPosition p) {
  return Json{{"x", p.x}, {"y", p.y}};
}

Json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return Json{{"name", m->name ? Json(*m->name) : Json(nullptr)},
              {"size", size_json(m->size)},
              {"position", position_json(m->position)},
              {"scaleFactor", m->scale_factor}};
}

// ---- app ----

Result<Json> app_name(App& app, std::string_view, const Invoke&) {
  return Json(app.description().product_name);
}
Result<Json> app_version(App& app, std::string_view, const Invoke&) {
  return Json(app.description().version);
}
Result<Json> app_identifier(App& app, std::string_view, const Invoke&) {
  return Json(app.description().identifier);
}
Result<Json> shell_version(App&, std::string_view, const Invoke&) {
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
  return Json(nullptr);
}

// ---- window and webview ----

Result<std::shared_ptr<Window>> calling_window(App& app, const Invoke& call) {
  auto w = app.get_window(call.window_label);
  if (!w) return fail("window " + call.window_label + " not found");
  return w;
}

Result<Json> all_windows(App& app, std::string_view, const Invoke&) {
  Json labels = Json::array();
  for (const auto& w : app.windows()) labels.push_back(w->label());
  return labels;
}

Result<Json> available_monitors(App& app, std::string_view, const Invoke&) {
  Json list = Json::array();
  for (const auto& m : app.monitors()) list.push_back(monitor_json(m));
  return list;
}

Result<Json> primary_monitor(App& app, std::string_view, const Invoke&) {
  return monitor_json(app.primary_monitor());
}

Result<Json> cursor_position(App& app, std::string_view, const Invoke&) {
  return position_json(TOVINA_TRY(app.cursor_position()));
}

Result<Json> monitor_from_point(App& app, std::string_view cmd, const Invoke& call) {
  const double x = TOVINA_TRY(number_arg(call, cmd, "x"));
  const double y = TOVINA_TRY(number_arg(call, cmd, "y"));
  for (const auto& m : app.monitors()) {
    if (x >= m.position.x && x < double(m.position.x) + m.size.width && y >= m.position.y &&
        y < double(m.position.y) + m.size.height) {
      return monitor_json(m);
    }
  }
  return Json(nullptr);
}

Result<Json> not_on_this_platform(App&, std::string_view cmd, const Invoke&) {
  return fail(std::string(cmd) + " is not supported on this platform");
}

Result<Json> current_monitor(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  return monitor_json(TOVINA_TRY(window->current_monitor()));
}

Result<Json> toggle_maximize(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  const WindowState s = TOVINA_TRY(window->state());
  // Only a window that the user could maximize himself is toggled.
  if (s.resizable && s.maximizable) TOVINA_TRY(window->toggle_maximize());
  return Json(nullptr);
}

// A query answered from the calling window's state.
template <Json (*Read)(const WindowState&)>
Result<Json> state_query(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  return Read(TOVINA_TRY(window->state()));
}

template <bool WindowState::*Flag>
Json flag(const WindowState& s) {
  return Json(s.*Flag);
}
Json title(const WindowState& s) {
  return Json(s.title);
}
Json inner_size(const WindowState& s) {
  return size_json(s.inner_size);
}
Json outer_size(const WindowState& s) {
  return size_json(s.outer_size);
}
Json inner_position(const WindowState& s) {
  return position_json(s.inner_position);
}
Json outer_position(const WindowState& s) {
  return position_json(s.outer_position);
}
Json scale_factor(const WindowState& s) {
  return Json(s.scale_factor);
}
Json theme(const WindowState& s) {
  if (!s.theme) return Json(nullptr);
  return Json(*s.theme == Theme::Dark ? "dark" : "light");
}

Result<Json> all_webviews(App& app, std::string_view, const Invoke&) {
  // Each window holds one web view, labelled as its window.
  Json list = Json::array();
  for (const auto& w : app.windows()) {
    list.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
  }
  return list;
}

Result<Json> toggle_devtools(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  TOVINA_TRY(window->toggle_devtools());
  return Json(nullptr);
}

// The web view fills its window's content area.
Result<Json> webview_position(App& app, std::string_view, const Invoke& call) {
  TOVINA_TRY(calling_window(app, call));
  return position_json({0, 0});
}
Result<Json> webview_size(App& app, std::string_view, const Invoke& call) {
  auto window = TOVINA_TRY(calling_window(app, call));
  return size_json(TOVINA_TRY(window->state()).inner_size);
}

// ---- path ----

std::string text_of(const fs::path& p) {
  return p.generic_string();
}

// Lexical normalization without a trailing separator ("/a/b/" → "/a/b", "" → ".").
std::string normalized(const fs::path& p) {
  std::string s = text_of(p.lexically_normal());
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

std::optional<fs::path> env_dir(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home_dir() {
  return env_dir("HOME");
}

std::optional<fs::path> xdg_dir(const char* var, const char* below_home) {
  if (auto d = env_dir(var)) return d;
  if (auto h = home_dir()) return *h / below_home;
  return std::nullopt;
}

// From the path read at start-up: after an update, /proc/self/exe names the moved-away file.
std::optional<fs::path> executable_dir(const App& app) {
  const fs::path& exe = app.executable_path();
  if (exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

Result<fs::path> base_directory(App& app, const std::string& name) {
  const std::string& id = app.description().identifier;
  std::optional<fs::path> dir;
  if (name == "home") {
    dir = home_dir();
  } else if (name == "temp") {
    dir = env_dir("TMPDIR").value_or(fs::path("/tmp"));
  } else if (name == "config") {
    dir = xdg_dir("XDG_CONFIG_HOME", ".config");
  } else if (name == "data" || name == "localData") {
    dir = xdg_dir("XDG_DATA_HOME", ".local/share");
  } else if (name == "cache") {
    dir = xdg_dir("XDG_CACHE_HOME", ".cache");
  } else if (name == "runtime") {
    dir = env_dir("XDG_RUNTIME_DIR");
  } else if (name == "executable" || name == "resource") {
    dir = executable_dir(app);
  } else if (name == "appConfig") {
    return app.app_config_dir();
  } else if (name == "appData" || name == "appLocalData") {
    if (auto d = xdg_dir("XDG_DATA_HOME", ".local/share")) dir = *d / id;
  } else if (name == "appCache") {
    if (auto d = xdg_dir("XDG_CACHE_HOME", ".cache")) dir = *d / id;
  } else if (name == "appLog") {
    if (auto d = xdg_dir("XDG_DATA_HOME", ".local/share")) dir = *d / id / "logs";
  } else {
    return fail("unknown base directory " + name);
  }
  if (!dir) return fail("the " + name + " directory is not available");
  return *dir;
}

// Paths of a page are file-system paths of this machine, read lexically: nothing is touched.
Result<Json> path_join(App&, std::string_view cmd, const Invoke& call) {
  const auto parts = TOVINA_TRY(string_list_arg(call, cmd, "paths"));
  fs::path p;
  for (const auto& part : parts) p /= part;
  return Json(normalized(p));
}

Result<Json> path_resolve(App&, std::string_view cmd, const Invoke& call) {
  const auto parts = TOVINA_TRY(string_list_arg(call, cmd, "paths"));
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  if (ec) return fail("the current directory cannot be determined: " + ec.message());
  for (const auto& part : parts) p /= part;
  return Json(normalized(p));
}

Result<Json> resolve_directory(App& app, std::string_view cmd, const Invoke& call) {
  const auto directory = TOVINA_TRY(string_arg(call, cmd, "directory"));
  const auto below = TOVINA_TRY(optional_string_arg(call, cmd, "path"));
  fs::path base = TOVINA_TRY(base_directory(app, directory));
  if (below && !below->empty()) {
    if (fs::path(*below).is_absolute()) return fail("path " + *below + " is not relative");
    base /= *below;
  }
  return Json(normalized(base));
}

Result<Json> resolve_external_bin(App& app, std::string_view cmd, const Invoke& call) {
  const auto name = TOVINA_TRY(string_arg(call, cmd, "path"));
  if (name.empty() || fs::path(name).is_absolute()) {
    return fail("path " + name + " does not name a program beside the shell");
  }
  auto dir = executable_dir(app);
  if (!dir) return fail("the shell's own folder cannot be determined");
  return Json(normalized(*dir / name));
}

Result<Json> is_absolute(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  return Json(fs::path(path).is_absolute());
}

Result<Json> normalize(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  return Json(path.empty() ? std::string(".") : normalized(path));
}

// The last component of a path, with trailing separators ignored.
fs::path without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return fs::path(path);
}

Result<Json> basename(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  std::string base = without_trailing_separators(path).filename().string();
  if (base.empty()) return fail("path " + path + " has no last component");
  const auto ext = TOVINA_TRY(optional_string_arg(call, cmd, "ext"));
  if (ext && base.size() > ext->size() && base.ends_with(*ext)) {
    base.resize(base.size() - ext->size());
  }
  return Json(base);
}

Result<Json> dirname(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  const fs::path parent = without_trailing_separators(path).parent_path();
  if (parent.empty()) return fail("path " + path + " has no parent directory");
  return Json(text_of(parent));
}

Result<Json> extname(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  const std::string ext = without_trailing_separators(path).filename().extension().string();
  if (ext.size() < 2) return fail("path " + path + " has no extension");
  return Json(ext.substr(1));
}

// ---- the tables ----

constexpr bool kDefault = true;
constexpr bool kNotDefault = false;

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

constexpr CoreArea kAreas[] = {
    {"app", true, kApp},    {"event", false, kEvent},    {"image", false, kImage},
    {"menu", false, kMenu}, {"path", true, kPath},       {"resources", false, kResources},
    {"tray", false, kTray}, {"webview", true, kWebview}, {"window", true, kWindow},
};

// A name given twice would get two "allow-" permissions of one identifier and an unreachable
// handler; "-" would make its permission name collide with another command's.
constexpr bool well_formed(std::span<const CoreCommand> commands) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].name.empty() || commands[i].name.find('-') != std::string_view::npos) {
      return false;
    }
    for (std::size_t j = i + 1; j < commands.size(); ++j) {
      if (commands[i].name == commands[j].name) return false;
    }
  }
  return true;
}

// What the default set grants must be answerable: a granted command without a handler would
// pass the permission check and then not be found.
constexpr bool defaults_answered(const CoreArea& area) {
  if (!area.available) return true;
  for (const auto& c : area.commands) {
    if (c.in_default_set && !c.handler) return false;
  }
  return true;
}

constexpr bool areas_well_formed() {
  for (std::size_t i = 0; i < std::size(kAreas); ++i) {
    if (!well_formed(kAreas[i].commands) || !defaults_answered(kAreas[i])) return false;
    for (std::size_t j = i + 1; j < std::size(kAreas); ++j) {
      if (kAreas[i].name == kAreas[j].name) return false;
    }
  }
  return true;
}
static_assert(areas_well_formed(), "a core area names a command twice or grants one it lacks");

}  // namespace

std::span<const CoreArea> core_areas() {
  return kAreas;
}

bool handle_core_command(App& app, std::string_view area, std::string_view cmd, Invoke& call) {
  const auto found = std::find_if(std::begin(kAreas), std::end(kAreas),
                                  [&](const CoreArea& a) { return a.name == area; });
  if (found == std::end(kAreas)) return false;
  if (!found->available) {
    call.responder.reject("The " + std::string(area) + " area is not available in this shell");
    return true;
  }
  const auto command = std::find_if(found->commands.begin(), found->commands.end(),
                                    [&](const CoreCommand& c) { return c.name == cmd; });
  if (command == found->commands.end() || !command->handler) return false;
  auto result = command->handler(app, cmd, call);
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    call.responder.reject(result.error());
  }
  return true;
}

}  // namespace tovina::webview
