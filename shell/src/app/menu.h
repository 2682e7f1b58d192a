// The application menu and its selection handler.
//
// Threads: main thread.
#pragma once

#include "webview/webview.h"

namespace tovina::app {

// "File" with "Print main window", "Server settings…", "Reload" and "Quit Tovina".
webview::Menu app_menu();

// Acts on a selection by its item id, matched whole and case-sensitively; an unknown id does
// nothing. Reports nothing: a missing main window or a failed step is passed over.
void on_menu_event(webview::App& app, const webview::MenuEvent& event);

}  // namespace tovina::app
