// What the print dialog starts with for a page: a printer chosen (the default printer, else
// "Print to File"), so Print can be pressed at once, and the sheet the page's own `@page` rule
// asks for (margins, paper size, orientation), which WebKit does not take from the page.
//
// The print is taken over and its dialog opened from the main loop once the printer list is
// known, or after a short deadline, so nothing waits in a nested main loop; window.print()
// returns before the dialog opens. One dialog per view at a time: a print asked for while one
// is being prepared or shown opens after it closes, as window.print() once waited for it.
//
// Threads: main thread only. The state lives on the web view and goes with it.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

// Call before the view's other print watchers connect: a print held for the open dialog is
// seen by none of them until it is asked again. Its own print handler runs after all of them.
void prepare_print_dialog(WebKitWebView* view);

}  // namespace tovina::webview::gtk
