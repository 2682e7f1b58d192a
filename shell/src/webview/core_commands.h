// The shell's own command areas, as pages reach them through "plugin:<area>|<cmd>": the app,
// window, webview and path areas are answered here; the other areas of the catalogue (event,
// image, menu, resources, tray) do not exist in this shell and reject every call.
//
// The tables of core_areas() are the one list of these command names: the dispatch below and
// the permission catalogue (manifest/permissions.cpp) are both derived from them, and their
// names are checked for duplicates when the shell is compiled.
//
// Threads: main thread only; every handler settles its call before it returns. Calls are
// routed here only after the permission check has passed.
#pragma once

#include <span>
#include <string_view>

#include "common/version.h"
#include "webview/webview.h"

namespace tovina::webview {

// The version of this webview layer, reported by "plugin:app|shell_version".
inline constexpr const char* kShellVersion = tovina::kVersion;

struct CoreCommand {
  // The answer to one call; cmd is the command's own name, for argument error texts.
  using Handler = Result<Json> (*)(App& app, std::string_view cmd, const Invoke& call);
  std::string_view name;  // after the "|"; lower case with underscores
  bool in_default_set;    // allowed by the area's "default" permission set
  // None: the catalogue names the command, so a capability could allow or deny it, but this
  // shell does not provide it and a call is not found.
  Handler handler;
};

struct CoreArea {
  std::string_view name;  // "window": area "core:window", commands "plugin:window|<cmd>"
  // False for an area of the catalogue that this shell lacks: every call is rejected.
  bool available;
  std::span<const CoreCommand> commands;  // in catalogue order
};

// The core areas in catalogue order.
std::span<const CoreArea> core_areas();

// Handles the call when `area` is one of the shell's core areas and `cmd` one of its
// commands; returns false, leaving the call unsettled, otherwise. Window queries act on the
// window the call came from (Invoke::window_label).
bool handle_core_command(App& app, std::string_view area, std::string_view cmd, Invoke& call);

}  // namespace tovina::webview
