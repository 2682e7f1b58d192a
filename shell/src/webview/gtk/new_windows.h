// A web view's requests for new windows, and its navigations that leave it, carried out by the
// rule of browser/new_window_policy.h: child windows of the shell's own, the desktop's browser
// and its applications for other schemes, and a notice for what a page asked for without the
// user (a pop-up nobody clicked for).
//
// The user's part is the view's activation (user_activation.h): one click or activating key
// opens one window and hands one address to the desktop, within a few seconds, so a window
// opened after an awaited request still counts as asked for. Every window.open reaches the
// shell (WebKit's own pop-up blocker is off): the shell decides, and shows what it did not open.
//
// Threads: main thread only. The state lives on the web view and goes with it.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "webview/webview.h"

namespace tovina::webview::gtk {

// Handles the view's new windows and its leaving navigations. `home` is the window's server
// (see set_home_page). Call after guard_navigations (navigation.h): the shell's own pages are
// that rule's, decided first. The context must outlive the view.
void handle_page_windows(WebKitWebView* view, const AppDescription& ctx, std::string_view home);

// The shell is sending the view's window to `url`: the window's server from now on.
void set_home_page(WebKitWebView* view, std::string_view url);

// The user's server for the view's windows: the main window's home, and for a child window
// the one its opener had (its own home may be another site's, a sign-in popup's).
std::string users_server(WebKitWebView* view);
void inherit_users_server(WebKitWebView* child, WebKitWebView* opener);

// Hands an address to the desktop (its browser, or its application for the scheme); tells
// the user in the view's window when nothing takes it.
void hand_to_desktop(WebKitWebView* view, const std::string& uri);

}  // namespace tovina::webview::gtk
