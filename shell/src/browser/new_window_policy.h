// Where a page's requests for another window go, and where a link the user clicks goes when it
// leaves the window's server. The shell has no browser of its own: pages of the window's server
// (and the sign-in pages a script of theirs opens) stay inside it, sharing its session; the web
// elsewhere opens in the desktop's browser, other schemes (mail, phone) in the desktop's
// applications for them. Nothing a page asks for without the user opens by itself.
//
// Threads: pure functions, any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovina::webview {

// The schemes an office application hands to the desktop's applications for them (mail, phone,
// text messages, calls); others only when the build adds them (AddressRules).
inline constexpr std::string_view kOfficeSchemes[] = {"mailto", "tel", "sms", "callto"};

// What the rules know of the build: its development server (empty in a release build) and the
// schemes it hands to the desktop besides kOfficeSchemes (lower case, without the colon).
struct AddressRules {
  std::string_view dev_origin;
  std::span<const std::string> desktop_schemes;
};

// What an address is, by its scheme.
enum class AddressKind {
  Web,      // http, https
  Page,     // about: and blob:, documents a page makes of its own
  Private,  // the shell's own pages (see navigation_policy.h)
  Refused,  // javascript:, file:, data:, and text that is no URL: never shown or handed on
  Outside,  // a scheme handed to the desktop's applications (mailto:, tel:, ...)
  Unknown,  // any other scheme (view-source:, help:, ...): refused, and the window says so
};
AddressKind address_kind(std::string_view url, const AddressRules& rules);

// Same scheme, host and port (default ports filled in); false when either has no such origin.
// A blob: URL has the origin of the document that made it.
bool same_origin(std::string_view a, std::string_view b);

enum class Destination {
  Stay,         // a navigation goes on where it was asked for
  ChildWindow,  // a new window of the shell's own, related to its opener, in the same session
  Browser,      // the desktop's browser
  Desktop,      // the desktop's application for the address's scheme
  Refuse,       // nowhere, and nothing changes
};

struct Decision {
  Destination destination = Destination::Refuse;
  // No user gesture asked for it: it is not done by itself, the window offers to do it.
  bool ask_first = false;
  // Refused where the user would expect something to happen: the window says so.
  bool tell = false;
  friend bool operator==(const Decision&, const Decision&) = default;
};

// The addresses a window counts as its own: its server (the page the shell last sent it to;
// a child window's first page) and the document that asks.
struct WindowPlace {
  std::string_view home;
  std::string_view current;
};

struct NewWindowRequest {
  std::string_view target;  // empty: a window without a document yet (about:blank)
  WindowPlace from;
  bool link = false;  // a link with a target (else a script's window.open)
  bool user_gesture = false;
};

// Same origin as the window's own, or a document of the page's own making (about:blank, a
// blob): a child window. Another web origin: a link goes to the browser, a script's popup (a
// sign-in page) becomes a child window. Other schemes go to the desktop. Each only with a
// gesture, whatever its origin (else asked first); the shell's own pages, javascript:, file:
// and data: never open.
Decision decide_new_window(const NewWindowRequest& request, const AddressRules& rules);

struct TopNavigationRequest {
  std::string_view target;
  WindowPlace from;
  bool link_click = false;  // the user clicked a link (not a script, form, redirect, reload)
  bool user_gesture = false;
  bool redirect = false;
};

// A clicked link to a web origin that is not the window's own opens in the browser and the page
// stays; redirects, forms and script navigations stay in the window. Other schemes go to the
// desktop (with a gesture), javascript:, file: and data: nowhere. The shell's own pages are
// left to the navigation rule (navigation_policy.h): Stay here.
Decision decide_top_navigation(const TopNavigationRequest& request, const AddressRules& rules);

}  // namespace tovina::webview
