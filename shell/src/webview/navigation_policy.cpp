#include "webview/navigation_policy.h"

#include <cctype>

#include "content/scheme.h"
#include "webview/bridge.h"

namespace tovina::webview {
namespace {

// The scheme as a browser reads it, before any parsing: an address the URL parser refuses
// may still be one WebKit loads.
bool has_private_scheme(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon != content::kScheme.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != content::kScheme[i]) return false;
  }
  return true;
}

}  // namespace

bool is_private_page(std::string_view url, const AppDescription& ctx) {
  return has_private_scheme(url) || origin_of(url, ctx).kind == OriginKind::Local;
}

NavigationDecision decide_navigation(const NavigationRequest& request, const AppDescription& ctx) {
  if (!is_private_page(request.target, ctx)) return NavigationDecision::Allow;
  if (request.redirect) {
    // A redirect is the server's choice, whoever started the navigation; only a hop that
    // was itself allowed onto a local page may lead to another one.
    return request.redirected_from == OriginKind::Local ? NavigationDecision::Allow
                                                        : NavigationDecision::Refuse;
  }
  if (request.starter == NavigationStarter::Shell && request.main_frame)
    return NavigationDecision::Allow;
  return request.main_frame && request.own_history && request.current == OriginKind::Local
             ? NavigationDecision::Allow
             : NavigationDecision::Refuse;
}

}  // namespace tovina::webview
