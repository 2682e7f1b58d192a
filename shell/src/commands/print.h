// Printing of the main window from a page.
//
// Threads: main thread.
#pragma once

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::commands {

// Hands "window.print()" to the main window's web view and does not wait for it. Fails with
// "Main window is not available", or "runtime error: {}" with the web view's reason.
Result<void> print_main_window(webview::App& app);

}  // namespace tovina::commands
