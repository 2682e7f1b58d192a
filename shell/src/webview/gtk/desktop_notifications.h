// A page's notifications, shown through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Clicking one tells the page and brings
// its window to the front; a notification the page closes is withdrawn.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

// Shows the notification; false when there is no session bus to show it on.
bool show_desktop_notification(WebKitWebView* view, WebKitNotification* notification);

}  // namespace tovina::webview::gtk
