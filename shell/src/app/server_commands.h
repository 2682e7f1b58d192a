// The page commands that read and save the server address, and what the settings page shows
// about the shell itself.
//
// Threads: main thread, inside the dispatch.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::app {

// The configured address as a JSON string, or null. Never fails.
webview::Json get_server_url(webview::App& app);

// While the administrator locks the address, refuses at once with kServerUrlLockedText.
// Otherwise trims and normalizes the typed address, checks it is an http or https URL, saves it,
// shows it in the main window and hides the settings window; gives the saved form. Failures, in the
// order tested: "Invalid server URL: {parser's text}", "Server URL must start with http:// or
// https:// (got {scheme}://)", the save's text, "Main window is not available", the layer's
// navigation text. After the last two the address is saved but not shown.
Result<std::string> set_server_url(webview::App& app, std::string_view typed);

// {"version": the running version, "serverUrlLocked": bool, "serverUrlNote": one line saying
// who set the address and where, or null when the user's own choice stands}. Never fails.
webview::Json get_shell_info(webview::App& app);

}  // namespace tovina::app
