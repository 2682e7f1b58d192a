// The bar above a child window's page that names the page's site when it is not the user's
// server (a sign-in popup of another site, say), with a padlock for https. It is drawn by the
// shell outside the web view, so the page cannot draw over it or fake it.
//
// Threads: main thread only. What this sets up lives as long as the view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tovina::webview::gtk {

// Hidden while the committed document is of `home`'s origin.
GtkWidget* page_origin_bar_new(WebKitWebView* view, std::string home);

}  // namespace tovina::webview::gtk
