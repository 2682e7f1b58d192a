#include "browser/new_window_policy.h"

#include "browser/navigation_policy.h"
#include "platform/url/url.h"

namespace tovina::webview {
namespace {

bool own(std::string_view target, const WindowPlace& from) {
  return same_origin(target, from.home) || same_origin(target, from.current);
}

}  // namespace

AddressKind address_kind(std::string_view url, const AddressRules& rules) {
  if (url.empty()) return AddressKind::Page;
  if (is_private_page(url, rules.dev_origin)) return AddressKind::Private;
  auto parsed = url::parse(url);
  if (!parsed) return AddressKind::Refused;
  const std::string_view scheme = parsed->scheme();
  if (scheme == "http" || scheme == "https") return AddressKind::Web;
  if (scheme == "about" || scheme == "blob") return AddressKind::Page;
  // ws: and wss: are no documents; ftp: is not loaded any more.
  if (scheme == "javascript" || scheme == "file" || scheme == "data" || scheme == "ws" ||
      scheme == "wss" || scheme == "ftp") {
    return AddressKind::Refused;
  }
  // Only what an office needs, or what the build adds: other schemes start help viewers,
  // source viewers and whatever else happens to be installed for them.
  for (std::string_view office : kOfficeSchemes) {
    if (scheme == office) return AddressKind::Outside;
  }
  for (const std::string& added : rules.desktop_schemes) {
    if (scheme == added) return AddressKind::Outside;
  }
  return AddressKind::Unknown;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto ua = url::parse(a);
  auto ub = url::parse(b);
  if (!ua || !ub) return false;
  const std::string origin = ua->origin();
  return origin != "null" && origin == ub->origin();
}

Decision decide_new_window(const NewWindowRequest& request, const AddressRules& rules) {
  const bool asked = request.user_gesture;
  switch (address_kind(request.target, rules)) {
    case AddressKind::Private:
    case AddressKind::Refused:
      return {Destination::Refuse};
    case AddressKind::Outside:
      return {Destination::Desktop, !asked};
    case AddressKind::Unknown:
      return {Destination::Refuse, false, true};
    case AddressKind::Page:
      // Whatever its origin: an empty window, a blob, a page of the server's own are all
      // windows the page may fill with anything (browsers block them alike).
      return {Destination::ChildWindow, !asked};
    case AddressKind::Web:
      if (own(request.target, request.from)) return {Destination::ChildWindow, !asked};
      // A link elsewhere is the web; a script's popup elsewhere is a sign-in page whose answer
      // goes back to its opener.
      return {request.link ? Destination::Browser : Destination::ChildWindow, !asked};
  }
  return {Destination::Refuse};
}

Decision decide_top_navigation(const TopNavigationRequest& request, const AddressRules& rules) {
  switch (address_kind(request.target, rules)) {
    case AddressKind::Private:
    case AddressKind::Page:
      return {Destination::Stay};
    case AddressKind::Refused:
      return {Destination::Refuse};
    case AddressKind::Outside:
      return {Destination::Desktop, !request.user_gesture};
    case AddressKind::Unknown:
      return {Destination::Refuse, false, true};
    case AddressKind::Web:
      if (request.link_click && request.user_gesture && !request.redirect &&
          !own(request.target, request.from)) {
        return {Destination::Browser};
      }
      return {Destination::Stay};
  }
  return {Destination::Refuse};
}

}  // namespace tovina::webview
