// What the print dialog offers for "Print to File": a PDF named after the page, in the
// download folder, under a name no file has yet (GTK's own default is "output.pdf" in the
// working folder).
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

void default_print_to_file(WebKitWebView* view);

}  // namespace tovina::webview::gtk
