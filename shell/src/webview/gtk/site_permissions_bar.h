// Page permissions in a WebKit web view (browser/site_permissions.h): notifications of the
// configured server's origin are allowed and shown on the desktop; location, microphone and
// camera are asked in a bar at the top of the window (Allow / Deny), and the answer is
// remembered for the origin. A request is judged by the committed top document, the one that
// asks, never by the address a starting load already shows. One answer settles every waiting
// question of the same origin it covers; a window holds at most a few questions, and a
// request beyond them is denied at once. Every other request gets WebKit's own answer, which
// is no.
//
// Threads: main thread only. The state lives on the web view and goes with it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovina::webview::gtk {

struct PermissionHooks {
  std::filesystem::path store;  // permissions.json
  // The configured server's address, read afresh.
  std::function<std::optional<std::string>()> server_address;
};

// Gives the configured server's origin notifications from the start in every web process of
// the context, so its pages find them granted without asking. The hook is read afresh.
void grant_server_notifications(WebKitWebContext* context,
                                std::function<std::optional<std::string>()> server_address);

// Watches the view's permission requests and returns the bar, to be packed above the view.
GtkWidget* permission_bar_new(WebKitWebView* view, PermissionHooks hooks);

}  // namespace tovina::webview::gtk
