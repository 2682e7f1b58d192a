// The page and what stands around it, the same in every window of the shell, the main
// window's and the child windows': from the top, the find bar (with the page keys), the
// permission questions, the notices of what the page asked for, the page under its loading
// line, and the download bars. A child window takes what its opener's window has, so its page
// is found, reloaded and asked about exactly as there.
//
// Threads: main thread only. What this sets up lives as long as the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webview/gtk/page_keys.h"
#include "webview/gtk/site_permissions_bar.h"

namespace tovina::webview::gtk {

struct PageArea {
  // Where the answers to the page's permission requests are kept, and the server's address.
  PermissionHooks permissions;
  PageKeySet keys;
};

// Packs the area into `box` from the box's end, so what the window puts at its start (menu
// bar, origin bar) stays above it; remembers it on the view, for the windows the page opens.
void pack_page_area(GtkWindow* window, GtkBox* box, WebKitWebView* view, PageArea area);

// What the view's window was given: for the child windows of its page.
PageArea page_area_of(WebKitWebView* view);

}  // namespace tovina::webview::gtk
