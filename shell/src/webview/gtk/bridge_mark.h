// Marks a web view as one of the shell's own windows, whose pages get the injected script
// interface (see bridge_protocol::kBridgeMark). Views without the mark get none.
//
// Threads: main thread; call before the view's first load.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

void mark_bridge_window(WebKitWebView* view);

}  // namespace tovina::webview::gtk
