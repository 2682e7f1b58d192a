// The setup hook, run once when the event loop is ready and the main window exists.
//
// Threads: main thread.
#pragma once

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::app {

// Navigates the main window to the configured address when there is one that parses (every
// miss passed over silently, no scheme check), then sets the application menu. Fails only
// when the menu cannot be set, with the layer's text.
Result<void> setup(webview::App& app);

}  // namespace tovina::app
