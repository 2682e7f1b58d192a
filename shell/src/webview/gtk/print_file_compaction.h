// A PDF printed to a file is written again with subset fonts once the print has finished
// (platform/pdf/compact_pdf.h): WebKit's own file embeds every font whole. The rewrite runs
// on a worker and replaces the file whole; when it fails or saves nothing, the file stays as
// WebKit wrote it. Only a file this print wrote is touched: one changed since the print began.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "webview/webview.h"

namespace tovina::webview::gtk {

// `runtime` outlives the view.
void compact_printed_files(WebKitWebView* view, Runtime& runtime);
// A child window's prints, on its opener's workers.
void compact_printed_files_as(WebKitWebView* view, WebKitWebView* opener);

}  // namespace tovina::webview::gtk
