// A child window: a page of the window's server that a page opened in a new window (a pop-up,
// a link with a target), or a sign-in page a script opened. One web view in a plain window,
// titled by its page, in the opener's session; it closes when its page closes itself, when the
// user closes it, or with its opener's window; in the last two its page is asked first, as the
// main window's is.
//
// Around its page it has what its opener's window has (page_area.h): the find bar and the page
// keys (and Ctrl+R, which has no menu to take it here), the shell's permission questions, with
// the answers kept by origin for every window, the notices, the loading line and the download
// bars; above them the site it shows (page_origin_bar.h).
//
// It is a remote page and nothing more: no injected script interface (the web-process
// extension is told so), no label and no answer to a page call, so no command; the shell's own
// pages never load in it (guard_navigations) but the error page, which takes no call, for a page
// that failed or whose web process ended; its own new windows follow the same rule as its
// opener's.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <string>

#include "webview/webview.h"

namespace tovina::webview::gtk {

enum class ChildOpening {
  // From the opener's "create": the page keeps its opener (postMessage, close()); WebKit loads
  // it, and the window shows when WebKit says it is ready.
  Related,
  // Opened later by the user (from a notice): loads `url` itself and shows at once.
  Unrelated,
};

// The child's view (the window owns it). `home` is the child's own server (see
// set_home_page). The context must outlive the window.
WebKitWebView* open_child_window(WebKitWebView* opener, const AppDescription& ctx,
                                 const std::string& url, const std::string& home, ChildOpening how);

// How many of the child windows opened from `opener` are still open.
std::size_t open_child_windows(WebKitWebView* opener);

// Asks the pages of the child windows opened from `opener` (theirs first), one window at a time
// as a quit asks the shell's windows; each that lets go is closed. done(true) once none is left,
// done(false) as soon as the user chooses to stay on one. Before the opener's own page is asked,
// so that closing a window loses no work in the windows it opened.
void ask_child_windows(WebKitWebView* opener, std::function<void(bool)> done);

}  // namespace tovina::webview::gtk
