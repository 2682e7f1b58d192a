// The page command `install_available_update`: one update pass of the application's pass
// owner (see update_pass.h), run as a task on the application's async runtime.
//
// Threads: install_available_update is called on the user-interface thread and returns at
// once; the pass runs on a worker and settles the call through its (thread-safe) responder.
// Only one pass runs at a time; a second call meanwhile is refused with "An update is already
// in progress".
#pragma once

#include "webview/webview.h"

namespace tovina::update {

// The answer of a shell built without self-update.
inline constexpr char kUpdatesManagedByPackageText[] =
    "Updates for this installation are managed by its package";

// Takes over the call: resolves null when there is no update, the installed version before
// the relaunch, or rejects with the pass's text; in a shell built without self-update it
// rejects with kUpdatesManagedByPackageText and asks nothing.
void install_available_update(webview::App& app, webview::Invoke& call);

// Where the running pass is: {"phase": "idle" | "checking" | "downloading" | "installing",
// "version": text or null, "notes": text or null, "percent": the whole percentage of the
// package received, or null while its length is unknown}. Never fails; idle without a pass
// owner.
webview::Json update_status(webview::App& app);

}  // namespace tovina::update
