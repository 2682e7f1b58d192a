// The shell's own command areas, as pages reach them through "plugin:<area>|<cmd>": the app,
// window, webview and path areas are answered here; the other areas of the catalogue (event,
// image, menu, resources, tray) do not exist in this shell and reject every call.
//
// Threads: main thread only; every handler settles its call before it returns. Calls are
// routed here only after the permission check has passed.
#pragma once

#include <string_view>

#include "common/version.h"
#include "webview/webview.h"

namespace tovina::webview {

// The version of this webview layer, reported by "plugin:app|shell_version".
inline constexpr std::string_view kShellVersion = tovina::kVersion;

// Handles the call when `area` is one of the shell's core areas and `cmd` one of its
// commands; returns false, leaving the call unsettled, otherwise. Window queries act on the
// window the call came from (Invoke::window_label).
bool handle_core_command(App& app, std::string_view area, std::string_view cmd, Invoke& call);

}  // namespace tovina::webview
