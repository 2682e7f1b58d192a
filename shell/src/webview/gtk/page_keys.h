// The keys and mouse buttons people use on web pages, for one shell window: a find bar (Ctrl+F;
// Enter and F3 for the next match, with Shift for the previous; Escape closes it), F11 full
// screen, Alt+Left / Alt+Right and the mouse's back and forward buttons for the history, F5
// reload and Ctrl+Shift+R reload without the cache.
//
// Threads: main thread only. What this sets up lives as long as the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

// Puts the find bar into `box` (above the web view, hidden until asked for) and takes the
// keys of `window` and the buttons of `view`.
void add_page_keys(GtkWindow* window, GtkBox* box, WebKitWebView* view);

}  // namespace tovina::webview::gtk
