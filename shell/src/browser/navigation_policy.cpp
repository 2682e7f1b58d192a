#include "browser/navigation_policy.h"

#include <cctype>

#include "content/scheme.h"

namespace tovina::webview {
namespace {

// The scheme as a browser reads it, before any parsing: an address the URL parser refuses
// may still be one WebKit loads.
bool has_scheme(std::string_view url, std::string_view scheme) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon != scheme.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

bool has_private_scheme(std::string_view url) {
  return has_scheme(url, content::kScheme);
}

}  // namespace

bool is_private_page(std::string_view url, std::string_view dev_origin) {
  return has_private_scheme(url) ||
         content::origin_kind(url, dev_origin) == content::OriginKind::Local;
}

NavigationDecision decide_navigation(const NavigationRequest& request,
                                     std::string_view dev_origin) {
  // WebKit answers a load of a local file, even a redirect to one, by ending the web process
  // with every page in it; no page of the shell shows local files.
  if (has_scheme(request.target, "file")) return NavigationDecision::Refuse;
  if (!is_private_page(request.target, dev_origin)) return NavigationDecision::Allow;
  if (request.redirect) {
    // A redirect is the server's choice, whoever started the navigation; only a hop that
    // was itself allowed onto a local page may lead to another one.
    return request.redirected_from == content::OriginKind::Local ? NavigationDecision::Allow
                                                                 : NavigationDecision::Refuse;
  }
  if (request.starter == NavigationStarter::Shell && request.main_frame)
    return NavigationDecision::Allow;
  return request.main_frame && request.own_history && request.current == content::OriginKind::Local
             ? NavigationDecision::Allow
             : NavigationDecision::Refuse;
}

}  // namespace tovina::webview
