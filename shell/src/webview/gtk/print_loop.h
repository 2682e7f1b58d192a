// A page that reopens the print dialog each time the user closes it (window.print() in a
// loop): after the second close within one document, a notice offers to stop the page's
// printing for the rest of its visit, as browsers do; while it is shown the page's prints wait. The
// shell's own Print (its menu) is not the page's and always prints.
//
// Threads: main thread only. The state lives on the web view and goes with it.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/i18n/i18n.h"

namespace tovina::webview::gtk {

inline constexpr char kStopPrintingButton[] = N_("Stop its printing");

// Call right after prepare_print_dialog, before the other print watchers connect: a stopped
// page's print ends here.
void guard_print_loops(WebKitWebView* view);

// The user chose something from the window's own menu: a print right after it is the user's.
void expect_shell_print(WebKitWebView* view);

}  // namespace tovina::webview::gtk
