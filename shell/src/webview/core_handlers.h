// The handlers of the window, webview and path areas (window_commands.cpp, path_commands.cpp).
// Their names and permissions stand in the area tables of core_commands.cpp, the one place a
// page's command reaches them from.
//
// Threads: main thread only, as every core command.
#pragma once

#include <memory>
#include <string_view>

#include "webview/webview.h"

namespace tovina::webview::core_handlers {

// ---- window and webview: window_commands.cpp ----

// The window the call came from, or the failure that it has gone.
Result<std::shared_ptr<Window>> calling_window(App& app, const Invoke& call);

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
Json title(const WindowState& s);
Json inner_size(const WindowState& s);
Json outer_size(const WindowState& s);
Json inner_position(const WindowState& s);
Json outer_position(const WindowState& s);
Json scale_factor(const WindowState& s);
Json theme(const WindowState& s);

Result<Json> all_windows(App& app, std::string_view cmd, const Invoke& call);
Result<Json> available_monitors(App& app, std::string_view cmd, const Invoke& call);
Result<Json> primary_monitor(App& app, std::string_view cmd, const Invoke& call);
Result<Json> cursor_position(App& app, std::string_view cmd, const Invoke& call);
Result<Json> monitor_from_point(App& app, std::string_view cmd, const Invoke& call);
Result<Json> not_on_this_platform(App& app, std::string_view cmd, const Invoke& call);
Result<Json> current_monitor(App& app, std::string_view cmd, const Invoke& call);
Result<Json> toggle_maximize(App& app, std::string_view cmd, const Invoke& call);
Result<Json> all_webviews(App& app, std::string_view cmd, const Invoke& call);
Result<Json> toggle_devtools(App& app, std::string_view cmd, const Invoke& call);
Result<Json> webview_position(App& app, std::string_view cmd, const Invoke& call);
Result<Json> webview_size(App& app, std::string_view cmd, const Invoke& call);

// ---- path: path_commands.cpp ----

Result<Json> path_join(App& app, std::string_view cmd, const Invoke& call);
Result<Json> path_resolve(App& app, std::string_view cmd, const Invoke& call);
Result<Json> resolve_directory(App& app, std::string_view cmd, const Invoke& call);
Result<Json> resolve_external_bin(App& app, std::string_view cmd, const Invoke& call);
Result<Json> is_absolute(App& app, std::string_view cmd, const Invoke& call);
Result<Json> normalize(App& app, std::string_view cmd, const Invoke& call);
Result<Json> basename(App& app, std::string_view cmd, const Invoke& call);
Result<Json> dirname(App& app, std::string_view cmd, const Invoke& call);
Result<Json> extname(App& app, std::string_view cmd, const Invoke& call);

}  // namespace tovina::webview::core_handlers
