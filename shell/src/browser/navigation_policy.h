// Which navigations may open the shell's own pages. Only the shell itself opens them: a page
// of the private scheme (or, in a development build, of the development server) holds every
// command, so a remote document that could send its window there could let the user's next
// click land on a real button of the settings page.
//
// Threads: pure functions, any thread.
#pragma once

#include <optional>
#include <string_view>

#include "content/scheme.h"

namespace tovina::webview {

enum class NavigationStarter {
  Shell,  // the first page of a window, a reload or navigate() asked by the application
  Page,   // anything a document did: link, script, form, meta refresh, history
};

struct NavigationRequest {
  NavigationStarter starter = NavigationStarter::Page;
  // The kind of the document the window's top frame shows now (the committed one, not the
  // one being loaded); none before the window's first page has been committed. The error
  // page counts as remote: what it shows came from the network.
  std::optional<content::OriginKind> current;
  std::string_view target;  // the URL to be loaded
  bool main_frame = true;
  // A server's redirect, with the kind of the address that redirected (none when unknown).
  bool redirect = false;
  std::optional<content::OriginKind> redirected_from;
  // A reload or a step in the window's own history. Only the window's own documents start
  // those; a document of another window (an opener's pop-up) can only send it somewhere.
  bool own_history = false;
};

enum class NavigationDecision { Allow, Refuse };

// True for a URL on the private scheme, whatever its host, and for a URL of local origin
// (content::origin_kind; `dev_origin` is the development server, empty in a release build).
bool is_private_page(std::string_view url, std::string_view dev_origin);

// The rule: a navigation to a private page is allowed when the shell starts it in a top frame,
// or when a local top document reloads itself or moves in its own history; a redirect to one
// only when a local address redirected. Every other navigation to a private page is refused,
// whoever seems to start it: the shell cannot tell which document asked (a pop-up may set its
// opener's location), and its own pages open other pages only through the shell. Navigations
// to any other address are allowed (a local page may open the server), except local files
// (file:), refused from everywhere, the shell included.
NavigationDecision decide_navigation(const NavigationRequest& request, std::string_view dev_origin);

}  // namespace tovina::webview
