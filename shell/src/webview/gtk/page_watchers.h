// What a page is watched for, the same in every window of the shell, the main window's and the
// child windows': the user's activation, the error page, the navigation rule, the windows the
// page opens, the context menu, and printing (the dialog, the page's print loops, the file's
// name and its rewrite). The order is the one the handlers need (each header says why), so a
// window states only how it differs.
//
// Threads: main thread only. What this sets up lives on the view and goes with it.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "webview/gtk/error_page_view.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

struct PageWatch {
  // Outlives the view.
  const AppDescription& description;
  // The address the page's windows are judged from at first (handle_page_windows).
  std::string_view home;
  LoadErrorHooks load_errors;
  // A child window's opener: the user's server and the workers for printed files are its.
  // Null for a window of the shell's own.
  WebKitWebView* opener = nullptr;
  // The workers for printed files of a window of the shell's own; outlives the view.
  Runtime* runtime = nullptr;
};

void watch_page(WebKitWebView* view, PageWatch watch);

}  // namespace tovina::webview::gtk
