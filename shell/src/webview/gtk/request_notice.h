// A window's notices of what a page asked for and did not get by itself: a pop-up nobody
// clicked for, a mail address a script wanted to open. Small bars above the web view, each
// offering to do it; nothing a page asks for is dropped without a trace.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/i18n/i18n.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

inline constexpr char kOpenButton[] = N_("Open");

// The strip that holds the view's notices; packed by the window above its web view and
// recorded on the view.
GtkWidget* request_notice_area_new(WebKitWebView* view);

// "This page wanted to open “url”." with Open, which closes the bar and runs `open`. A notice
// for the same address replaces the older one; the window keeps the few latest.
void offer_to_open(WebKitWebView* view, const std::string& url, std::function<void()> open);

// A bar with `text` and a button labelled `button`, which closes the bar and runs `act`. A
// newer bar of the same subject replaces it.
void offer_in_bar(WebKitWebView* view, const std::string& subject, const std::string& text,
                  const char* button, std::function<void()> act);

// Whether the view's window shows a bar of this subject now.
bool shows_bar(WebKitWebView* view, const std::string& subject);

// A bar that only tells (the desktop had no application for an address).
void tell(WebKitWebView* view, const std::string& text);

// The application's notice (App::show_notice): a bar with its buttons, replacing the view's
// notice of the same id. A button closes the bar, then runs its action.
void show_notice(WebKitWebView* view, Notice notice);
void withdraw_notice(WebKitWebView* view, const std::string& id);

// What a page asked for beyond what the shell lets one page have: refused at once, and counted
// in one bar per kind that says how many ("This page tried to open 180 more windows."). The
// count starts again with each new document.
enum class Refused { Windows, Downloads };
void count_refused(WebKitWebView* view, Refused what);

}  // namespace tovina::webview::gtk
