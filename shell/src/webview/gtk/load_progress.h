// What shows that a page is loading: a thin line at the top of the page area, filled with the
// view's estimated progress while a top-level load runs, the busy pointer over the page
// (busy_pointer.h), and Escape to stop that load. Without
// it a slow report leaves the window unchanged for seconds and people click again.
//
// Threads: main thread only. What this sets up lives as long as the view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

// The view inside an overlay that carries the line; pack the result where the view would go.
// The line takes no input, so clicks reach the page beneath it.
GtkWidget* with_load_progress(WebKitWebView* view);

}  // namespace tovina::webview::gtk
