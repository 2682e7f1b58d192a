// The user's activation of a web view, as browsers keep it: a real click or an activating key
// press in the view lets its page do one thing of each kind that needs the user (open one
// pop-up, save one download without asking, hand one address to the desktop), each used up
// when done, for a few seconds (so window.open after an awaited request still counts).
//
// What activates (the HTML standard's activation-triggering input events, as far as this
// shell delivers them): a press of the primary mouse button, the end of a touch, and a key that
// activates the focused control (Enter, Space) without a modifier. A right-click (the shell's
// context menu), Escape, modifier keys, the shell's shortcuts and keys typed as text do not:
// none of them is the user asking the page for something.
//
// The window's own input only: events reach the view's widget before WebKit passes them to
// the page, so the activation is recorded before any page handler runs. It belongs to the
// document the user saw: a new top document starts without one.
//
// Threads: main thread only. The state lives on the web view and goes with it.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

enum class ActivationUse {
  Popup,
  Download,
  Desktop,      // an address handed to the desktop's applications
  ShellAction,  // a link of the shell's own page that the shell carries out (the error page)
};

// Starts following the view's input; once per view.
void watch_user_activation(WebKitWebView* view);

// Whether the view has an activation, not yet used for `use`, that is recent enough; if so it
// is used up for that kind.
bool consume_activation(WebKitWebView* view, ActivationUse use);

}  // namespace tovina::webview::gtk
