// The keys and mouse buttons people use on web pages, for one shell window: a find bar (Ctrl+F;
// Enter and F3 for the next match, with Shift for the previous; Escape closes it), F11 full
// screen, Alt+Left / Alt+Right and the mouse's back and forward buttons for the history, F5
// reload and Ctrl+Shift+R reload without the cache; and, where the window asks for them, the
// zoom keys (Ctrl +, Ctrl -, Ctrl 0) and Ctrl+R.
//
// Threads: main thread only. What this sets up lives as long as the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

struct PageKeySet {
  bool browser = true;  // the find bar, full screen, history and reload keys
  bool zoom = false;
  // Ctrl+R reloads the page: for a window without the menu, whose Reload has that key.
  bool reload_with_ctrl_r = false;
};

// Takes the keys of `window` and the buttons of `view`, and returns the find bar (made hidden)
// for the caller to pack above the view, or null when the set has no browser keys.
GtkWidget* add_page_keys(GtkWindow* window, WebKitWebView* view, PageKeySet set);

}  // namespace tovina::webview::gtk
