// The pointer's busy state over a page while its top-level load runs: the "progress" cursor
// (an arrow with a watch, so the page can still be clicked), as the loading line shows it at
// the top (load_progress.h).
//
// WebKit sets the cursor the page asks for on the view's window whenever the pointer moves;
// this sets the busy one back right after each, while the load runs, and gives WebKit's last
// one back when it ends.
//
// Threads: main thread only. What this sets up lives as long as the view.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

void show_busy_pointer(WebKitWebView* view);

}  // namespace tovina::webview::gtk
