// What the web view's context menu offers: no item that would do nothing in this shell (the
// "open in new window" items: the shell makes no browser windows) and no developer item
// unless the view has the developer tools. Spelling suggestions and every other item stay.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

void tidy_context_menu(WebKitWebView* view);

}  // namespace tovina::webview::gtk
