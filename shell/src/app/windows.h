// The application's two windows, reached by label, and what the app does with them.
//
// Threads: main thread.
#pragma once

#include <string_view>

#include "webview/webview.h"

namespace tovina::app {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSettingsWindow = "settings";
inline constexpr std::string_view kSettingsTitle = "Tovina Desktop \u2014 Server settings";
// Opens the web view's own print dialog for the page it shows.
inline constexpr std::string_view kPrintScript = "window.print()";

// The settings window: the settings page, its title and sizes, the rest the layer's defaults.
webview::WindowConfig settings_window_config();

// Shows and focuses the settings window, or creates it when there is none. Reports nothing:
// a failed show, focus or creation leaves things as they were.
void open_settings(webview::App& app);

}  // namespace tovina::app
