#include "webview/core_commands.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "manifest/context.h"
#include "webview/arguments.h"

namespace tovina::webview {
namespace {

namespace fs = std::filesystem;

using Handler = Result<Json> (*)(App&, std::string_view cmd, const Invoke&);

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

Result<Json> app_command(App& app, std::string_view cmd, const Invoke&) {
  const auto& ctx = app.context();
  if (cmd == "name") return Json(ctx.config.product_name);
  if (cmd == "version") return Json(ctx.config.version);
  if (cmd == "identifier") return Json(ctx.config.identifier);
  if (cmd == "shell_version") return Json(std::string(kShellVersion));
  // The shell runs from the folder that holds its executable: an application bundle.
  if (cmd == "bundle_type") return Json("app");
  if (cmd == "supports_multiple_windows") return Json(true);
  // The shell sends no application events of its own, so a listener needs no bookkeeping.
  if (cmd == "register_listener" || cmd == "remove_listener") return Json(nullptr);
  return fail("");
}

// ---- window and webview ----

Result<std::shared_ptr<Window>> calling_window(App& app, const Invoke& call) {
  auto w = app.get_window(call.window_label);
  if (!w) return fail("window " + call.window_label + " not found");
  return w;
}

Result<Json> window_command(App& app, std::string_view cmd, const Invoke& call) {
  if (cmd == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& w : app.windows()) labels.push_back(w->label());
    return labels;
  }
  if (cmd == "available_monitors") {
    Json list = Json::array();
    for (const auto& m : app.monitors()) list.push_back(monitor_json(m));
    return list;
  }
  if (cmd == "primary_monitor") return monitor_json(app.primary_monitor());
  if (cmd == "cursor_position") return position_json(TOVINA_TRY(app.cursor_position()));
  if (cmd == "monitor_from_point") {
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
  if (cmd == "activity_name" || cmd == "scene_identifier") {
    return fail(std::string(cmd) + " is not supported on this platform");
  }

  auto window = TOVINA_TRY(calling_window(app, call));
  if (cmd == "current_monitor") return monitor_json(TOVINA_TRY(window->current_monitor()));
  if (cmd == "internal_toggle_maximize") {
    const WindowState s = TOVINA_TRY(window->state());
    // Only a window that the user could maximize himself is toggled.
    if (s.resizable && s.maximizable) TOVINA_TRY(window->toggle_maximize());
    return Json(nullptr);
  }
  const WindowState s = TOVINA_TRY(window->state());
  if (cmd == "title") return Json(s.title);
  if (cmd == "inner_size") return size_json(s.inner_size);
  if (cmd == "outer_size") return size_json(s.outer_size);
  if (cmd == "inner_position") return position_json(s.inner_position);
  if (cmd == "outer_position") return position_json(s.outer_position);
  if (cmd == "scale_factor") return Json(s.scale_factor);
  if (cmd == "theme") {
    if (!s.theme) return Json(nullptr);
    return Json(*s.theme == Theme::Dark ? "dark" : "light");
  }
  static const std::map<std::string_view, bool WindowState::*> flags = {
      {"is_visible", &WindowState::visible},
      {"is_focused", &WindowState::focused},
      {"is_maximized", &WindowState::maximized},
      {"is_minimized", &WindowState::minimized},
      {"is_fullscreen", &WindowState::fullscreen},
      {"is_decorated", &WindowState::decorated},
      {"is_resizable", &WindowState::resizable},
      {"is_maximizable", &WindowState::maximizable},
      {"is_minimizable", &WindowState::minimizable},
      {"is_closable", &WindowState::closable},
      {"is_always_on_top", &WindowState::always_on_top},
      {"is_enabled", &WindowState::enabled},
  };
  if (auto it = flags.find(cmd); it != flags.end()) return Json(s.*(it->second));
  return fail("");
}

Result<Json> webview_command(App& app, std::string_view cmd, const Invoke& call) {
  if (cmd == "get_all_webviews") {
    // Each window holds one web view, labelled as its window.
    Json list = Json::array();
    for (const auto& w : app.windows()) {
      list.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
    }
    return list;
  }
  auto window = TOVINA_TRY(calling_window(app, call));
  if (cmd == "internal_toggle_devtools") {
    TOVINA_TRY(window->toggle_devtools());
    return Json(nullptr);
  }
  // The web view fills its window's content area.
  if (cmd == "webview_position") return position_json({0, 0});
  if (cmd == "webview_size") return size_json(TOVINA_TRY(window->state()).inner_size);
  return fail("");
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
  const std::string& id = app.context().config.identifier;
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
Result<Json> path_command(App& app, std::string_view cmd, const Invoke& call) {
  if (cmd == "join") {
    const auto parts = TOVINA_TRY(string_list_arg(call, cmd, "paths"));
    fs::path p;
    for (const auto& part : parts) p /= part;
    return Json(normalized(p));
  }
  if (cmd == "resolve") {
    const auto parts = TOVINA_TRY(string_list_arg(call, cmd, "paths"));
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    if (ec) return fail("the current directory cannot be determined: " + ec.message());
    for (const auto& part : parts) p /= part;
    return Json(normalized(p));
  }
  if (cmd == "resolve_directory") {
    const auto directory = TOVINA_TRY(string_arg(call, cmd, "directory"));
    const auto below = TOVINA_TRY(optional_string_arg(call, cmd, "path"));
    fs::path base = TOVINA_TRY(base_directory(app, directory));
    if (below && !below->empty()) {
      if (fs::path(*below).is_absolute()) return fail("path " + *below + " is not relative");
      base /= *below;
    }
    return Json(normalized(base));
  }
  if (cmd == "resolve_external_bin") {
    const auto name = TOVINA_TRY(string_arg(call, cmd, "path"));
    if (name.empty() || fs::path(name).is_absolute()) {
      return fail("path " + name + " does not name a program beside the shell");
    }
    auto dir = executable_dir(app);
    if (!dir) return fail("the shell's own folder cannot be determined");
    return Json(normalized(*dir / name));
  }
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  if (cmd == "is_absolute") return Json(fs::path(path).is_absolute());
  if (cmd == "normalize") return Json(path.empty() ? std::string(".") : normalized(path));
  // The last component, with trailing separators ignored.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const fs::path p(trimmed);
  if (cmd == "basename") {
    std::string base = p.filename().string();
    if (base.empty()) return fail("path " + path + " has no last component");
    const auto ext = TOVINA_TRY(optional_string_arg(call, cmd, "ext"));
    if (ext && base.size() > ext->size() && base.ends_with(*ext)) {
      base.resize(base.size() - ext->size());
    }
    return Json(base);
  }
  if (cmd == "dirname") {
    const fs::path parent = p.parent_path();
    if (parent.empty()) return fail("path " + path + " has no parent directory");
    return Json(text_of(parent));
  }
  if (cmd == "extname") {
    const std::string ext = p.filename().extension().string();
    if (ext.size() < 2) return fail("path " + path + " has no extension");
    return Json(ext.substr(1));
  }
  return fail("");
}

struct AreaEntry {
  Handler handler;
  std::vector<std::string_view> commands;
};

const std::map<std::string_view, AreaEntry>& areas() {
  static const std::map<std::string_view, AreaEntry> table = {
      {"app",
       {app_command,
        {"name", "version", "identifier", "shell_version", "bundle_type",
         "supports_multiple_windows", "register_listener", "remove_listener"}}},
      {"window",
       {window_command,
        {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
         "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
         "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
         "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
         "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
         "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
         "scale_factor",       "scene_identifier",   "theme",           "title"}}},
      {"webview",
       {webview_command,
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}}},
      {"path",
       {path_command,
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
         "resolve_directory", "resolve_external_bin"}}},
  };
  return table;
}

constexpr std::string_view kAbsentAreas[] = {"event", "image", "menu", "resources", "tray"};

}  // namespace

bool handle_core_command(App& app, std::string_view area, std::string_view cmd, Invoke& call) {
  for (auto absent : kAbsentAreas) {
    if (area == absent) {
      call.responder.reject("The " + std::string(area) + " area is not available in this shell");
      return true;
    }
  }
  const auto it = areas().find(area);
  if (it == areas().end()) return false;
  const auto& commands = it->second.commands;
  if (std::find(commands.begin(), commands.end(), cmd) == commands.end()) return false;
  auto result = it->second.handler(app, cmd, call);
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    call.responder.reject(result.error());
  }
  return true;
}

}  // namespace tovina::webview
