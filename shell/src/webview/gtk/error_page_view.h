// The error page (browser/error_page.h) in a WebKit web view: a main document that fails to
// load (no connection, unknown name, refused certificate, an error status with no page) is
// answered with the shell's own page, which the shell keeps trying to get past by itself.
//
// Threads: main thread only. The state lives on the web view and goes with it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "webview/webview.h"

namespace tovina::webview::gtk {

struct LoadErrorHooks {
  // The URL of a page inside the application ("error.html").
  std::function<std::string(std::string_view page)> resolve_page;
  // The page's "Server settings…"; none where the window has no settings to offer.
  std::function<void()> open_settings;
  // A page whose web process ended is loaded again once by itself (the shell's own windows);
  // else the error page waits for the user's Reload.
  bool reload_after_process_end = true;
};

// Call before guard_navigations: the page's own links, which the shell carries out on the
// user's click, never load, and everything else it only passes on to the navigation rule
// (which refuses the same addresses from anywhere else). The view's input must be watched
// (watch_user_activation). The description must outlive the view.
void watch_load_errors(WebKitWebView* view, const AppDescription& description,
                       LoadErrorHooks hooks);

}  // namespace tovina::webview::gtk
