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
  // one being loaded); none before the window's first page has been committed.
  std::optional<content::OriginKind> current;
  std::string_view target;  // the URL to be loaded
  bool main_frame = true;
  // A server's redirect, with the kind of the address that redirected (none when unknown).
  bool redirect = false;
  std::optional<content::OriginKind> redirected_from;
};

enum class NavigationDecision { Allow, Refuse };

// True for a URL on the private scheme, whatever its host, and for a URL of local origin
// (content::origin_kind; `dev_origin` is the development server, empty in a release build).
bool is_private_page(std::string_view url, std::string_view dev_origin);

// The rule: a navigation to a private page is allowed when the shell starts it in a top frame,
// or when the top document is local itself; a redirect to one only when a local address
// redirected. Every other navigation to a private page is refused; navigations to any
// other address are allowed (a local page may open the server).
NavigationDecision decide_navigation(const NavigationRequest& request, std::string_view dev_origin);

}  // namespace tovina::webview
