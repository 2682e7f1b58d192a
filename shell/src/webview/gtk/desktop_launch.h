// Hands an address or a file's URI to the desktop's application for it, started with the
// user's own file-creation mask: the shell runs with 077 for its private data, and a program
// the user opens from it must write the user's files as the user's other programs do.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tovina::webview::gtk {

// As gtk_show_uri_on_window, for the window `near` is in (the launch's screen and time).
bool show_uri_as_user(GtkWidget* near, const std::string& uri, GError** error);

}  // namespace tovina::webview::gtk
