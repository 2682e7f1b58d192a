// What the print dialog starts with for a page: a printer chosen (the default printer, else
// "Print to File"), so Print can be pressed at once, and the sheet the page's own `@page` rule
// asks for (margins, paper size, orientation), which WebKit does not take from the page.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

void prepare_print_dialog(WebKitWebView* view);

}  // namespace tovina::webview::gtk
