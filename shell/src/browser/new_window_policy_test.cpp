/*
 * Runs tables of addresses and requests through address_kind, same_origin, decide_new_window and
 * decide_top_navigation and compares each answer with the row's. The rules come from context(),
 * which reads them out of the build's manifest description for a release or a development build,
 * so a change to that description can move results here. Address kinds and new windows are checked
 * under both builds, top-level navigations under the release rules alone. Rules owns the strings,
 * and the functions under test see them through the AddressRules it converts to.
 */
#include "browser/new_window_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "manifest/description.h"

namespace tovina::webview {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// Decision's own namespace, outside the unnamed one below. A popup that waits for the user prints
// as "ChildWindow (ask first)" instead of raw bytes.
void PrintTo(const Decision& d, std::ostream* out) {
  // Indexed by the enumerator's value, so the names must keep the order of Destination: Stay is 0,
  // Refuse is 4. An enumerator added or moved there needs the same change here.
  static constexpr const char* kNames[] = {"Stay", "ChildWindow", "Browser", "Desktop", "Refuse"};
  *out << kNames[static_cast<int>(d.destination)] << (d.ask_first ? " (ask first)" : "")
       << (d.tell ? " (told)" : "");
}

namespace {

// The rules as the build's real description gives them, with `schemes` added to the desktop's.
struct Rules {
  // Owned here because AddressRules holds only a view and a span.
  std::string dev_origin;
  std::vector<std::string> schemes;
  // The result points into this object, so the Rules must outlive it. The tests keep theirs in
  // named locals for as long as they make calls.
  operator AddressRules() const { return {dev_origin, schemes}; }
};

// Rules of a release build (`dev` false) or a development build, with the extra schemes placed
// before the description's own.
Rules context(bool dev, std::vector<std::string> schemes = {}) {
  auto c = manifest::build_context_for(dev);
  // Not ASSERT_TRUE, which returns without a value and so does not compile in a function that
  // returns Rules.
  EXPECT_TRUE(c);
  const auto description = manifest::describe(*c);
  schemes.insert(schemes.end(), description.desktop_schemes.begin(),
                 description.desktop_schemes.end());
  // The origin is copied into a string of its own because `description` ends with this function.
  return {std::string(description.dev_origin()), std::move(schemes)};
}

// The home of every request below. It has the path /app while kOrders has a deeper one and a
// query, so rows that treat the two as one place show that only scheme, host and port count.
constexpr char kHome[] = "https://erp.example.com/app";
constexpr char kOrders[] = "https://erp.example.com/app/orders?id=7";
// Another origin than kHome. It serves both as a target (a popup, form or redirect to sign in) and
// as the current document, when the window has already arrived there.
constexpr char kIdp[] = "https://login.idp.example/authorize";

// Kinds are checked first, then a scheme the build adds, then origins in pairs.
TEST(NewWindowPolicy, AddressKindsAndOrigins) {
  const auto release = context(false);
  const auto dev = context(true);
  struct Case {
    const char* url;
    // One expected kind for each build, since the development server's address changes its kind
    // between them.
    AddressKind release, dev;
  };
  // One letter for each kind keeps a row on one line; X is Refused and U is Unknown, which differ
  // in whether the window tells the user.
  constexpr auto W = AddressKind::Web, P = AddressKind::Page, S = AddressKind::Private,
                 X = AddressKind::Refused, O = AddressKind::Outside, U = AddressKind::Unknown;
  const std::vector<Case> cases = {
      {"https://erp.example.com/", W, W},
      {"HTTP://erp.example.com/", W, W},
      {"", P, P},
      {"about:blank", P, P},
      {"blob:https://erp.example.com/5a1d", P, P},
      {"tovina://localhost/index.html", S, S},
      {"http://localhost:3100/index.html", W, S},
      {"javascript:alert(1)", X, X},
      {"JavaScript:alert(1)", X, X},
      {"file:///etc/passwd", X, X},
      {"data:text/html,<p>x</p>", X, X},
      {"wss://erp.example.com/live", X, X},
      {"http://[::1", X, X},
      {"mailto:sales@example.com", O, O},
      {"tel:+4930123456", O, O},
      {"sms:+4930123456?body=hi", O, O},
      {"callto:+4930123456", O, O},
      {"MailTo:sales@example.com", O, O},
      // Nothing else goes to the desktop unless the build adds it.
      {"meeting-app:join?id=1", U, U},
      {"view-source:https://erp.example.com/", U, U},
      {"resource:///org/gtk/libgtk/theme", U, U},
      {"help:gnome-help", U, U},
      {"ghelp:gnome-help", U, U},
      {"x-scheme-handler:anything", U, U},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(address_kind(c.url, release), c.release) << c.url;
    EXPECT_EQ(address_kind(c.url, dev), c.dev) << c.url << " (dev)";
  }
  // A scheme the build adds is handed over; the rest stay refused.
  const auto added = context(false, {"meeting-app"});
  // The added scheme is matched whole and without regard to case: "MEETING-APP" is found,
  // "meeting-appx" is not, although it begins with the same letters.
  EXPECT_EQ(address_kind("meeting-app:join?id=1", added), O);
  EXPECT_EQ(address_kind("MEETING-APP:join", added), O);
  EXPECT_EQ(address_kind("meeting-appx:join", added), U);
  // Adding one scheme must not open the door to the others.
  EXPECT_EQ(address_kind("help:gnome-help", added), U);

  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Pair> pairs = {
      {kHome, kOrders, true},
      {kHome, "https://erp.example.com:443/x", true},
      {kHome, "https://ERP.example.com/", true},
      {kHome, "blob:https://erp.example.com/5a1d", true},
      {kHome, "http://erp.example.com/app", false},
      {kHome, "https://erp.example.com:8443/app", false},
      {kHome, "https://sso.erp.example.com/", false},
      {kHome, "https://erp.example.com.evil.example/", false},
      {kHome, "https://erp.example.com@evil.example/", false},
      {"about:blank", "about:blank", false},
      {"data:text/html,x", "data:text/html,x", false},
      {"", "", false},
  };
  for (const Pair& p : pairs) EXPECT_EQ(same_origin(p.a, p.b), p.same) << p.a << " / " << p.b;
}

// Checks how origin, kind of request and gesture combine. The target and the way it was asked for
// choose the destination; a missing gesture then sets ask_first without changing that destination.
TEST(NewWindowPolicy, NewWindows) {
  const auto release = context(false);
  const auto dev = context(true);
  constexpr auto C = Destination::ChildWindow, B = Destination::Browser, D = Destination::Desktop,
                 X = Destination::Refuse;
  // Names for the two bool columns, so that a row reads "Script, None" and not "false, false".
  constexpr bool Link = true, Script = false, Gesture = true, None = false;
  struct Case {
    const char* what;
    const char* target;
    // The document that asks. The window's home is not a column, as it is kHome in every row.
    const char* current;
    bool link, gesture;
    // {C} leaves both flags false, {C, true} sets ask_first, and {X, false, true} sets tell.
    Decision release, dev;
  };
  // Compare rows that differ in one column. kIdp from a script with a gesture gives {C}, without
  // one {C, true}; a link to docs.example.org gives {B}, and {B, true} when a script clicked it.
  // The link to login.idp.example/help stays inside only because the current document is kIdp,
  // since its origin is not the home's. Unknown schemes are refused and told, with or without a
  // gesture, while javascript:, file:, data: and the shell's own pages are refused silently. The
  // last row differs by build, because in development that server holds the shell's own pages.
  const std::vector<Case> cases = {
      // The server's own pages are the app's, when the user asked for them.
      {"same-origin popup", kOrders, kOrders, Script, Gesture, {C}, {C}},
      {"same-origin link", "https://erp.example.com/app/print", kOrders, Link, Gesture, {C}, {C}},
      {"same-origin, default port written out",
       "https://erp.example.com:443/a",
       kOrders,
       Link,
       Gesture,
       {C},
       {C}},
      {"same-origin blob (a report)",
       "blob:https://erp.example.com/5a1d",
       kOrders,
       Script,
       Gesture,
       {C},
       {C}},
      {"empty window the page writes into", "", kOrders, Script, Gesture, {C}, {C}},
      {"about:blank", "about:blank", kOrders, Script, Gesture, {C}, {C}},
      // Without the user, no window opens by itself, whatever its origin.
      {"same-origin popup nobody asked for", kOrders, kOrders, Script, None, {C, true}, {C, true}},
      {"same-origin blob nobody asked for",
       "blob:https://erp.example.com/5a1d",
       kOrders,
       Script,
       None,
       {C, true},
       {C, true}},
      {"empty window nobody asked for", "", kOrders, Script, None, {C, true}, {C, true}},
      {"about:blank nobody asked for", "about:blank", kOrders, Script, None, {C, true}, {C, true}},
      {"same-origin link clicked by a script", kOrders, kOrders, Link, None, {C, true}, {C, true}},
      // Sign-in pages live elsewhere: a script's popup with a gesture opens inside.
      {"identity provider popup", kIdp, kOrders, Script, Gesture, {C}, {C}},
      {"popup nobody asked for", kIdp, kOrders, Script, None, {C, true}, {C, true}},
      {"other port", "https://erp.example.com:8443/", kOrders, Script, None, {C, true}, {C, true}},
      {"other scheme of the host", "http://erp.example.com/", kOrders, Script, Gesture, {C}, {C}},
      {"blob of another origin",
       "blob:https://evil.example/1",
       kOrders,
       Script,
       None,
       {C, true},
       {C, true}},
      // A link elsewhere is the web: the desktop's browser.
      {"link elsewhere", "https://docs.example.org/", kOrders, Link, Gesture, {B}, {B}},
      {"subdomain is elsewhere", "https://sso.erp.example.com/", kOrders, Link, Gesture, {B}, {B}},
      {"look-alike host",
       "https://erp.example.com.evil.example/",
       kOrders,
       Link,
       Gesture,
       {B},
       {B}},
      {"link clicked by a script",
       "https://docs.example.org/",
       kOrders,
       Link,
       None,
       {B, true},
       {B, true}},
      // While the window shows another origin (a sign-in page reached by redirect), that origin
      // is the window's too.
      {"link of the page shown", "https://login.idp.example/help", kIdp, Link, Gesture, {C}, {C}},
      // Other schemes belong to the desktop.
      {"mail link", "mailto:sales@example.com", kOrders, Link, Gesture, {D}, {D}},
      {"phone link", "tel:+4930123456", kOrders, Link, Gesture, {D}, {D}},
      {"mail without a gesture",
       "mailto:sales@example.com",
       kOrders,
       Script,
       None,
       {D, true},
       {D, true}},
      // Schemes nobody added: refused, and the window says so.
      {"help viewer popup",
       "ghelp:gnome-help",
       kOrders,
       Link,
       Gesture,
       {X, false, true},
       {X, false, true}},
      {"resource popup",
       "resource:///x",
       kOrders,
       Script,
       None,
       {X, false, true},
       {X, false, true}},
      // Never.
      {"script URL", "javascript:alert(1)", kOrders, Link, Gesture, {X}, {X}},
      {"local file", "file:///etc/passwd", kOrders, Link, Gesture, {X}, {X}},
      {"data document", "data:text/html,<p>x</p>", kOrders, Script, Gesture, {X}, {X}},
      {"the settings page", "tovina://localhost/index.html", kOrders, Link, Gesture, {X}, {X}},
      {"the development server", "http://localhost:3100/", kOrders, Script, Gesture, {C}, {X}},
  };
  // Each row runs under both builds; the "(dev)" suffix in a failure tells which one disagreed.
  for (const Case& c : cases) {
    // Filled by position: target, home and current, link, gesture. Link and gesture are both bool,
    // so swapping them would still compile.
    const NewWindowRequest r{c.target, {kHome, c.current}, c.link, c.gesture};
    EXPECT_EQ(decide_new_window(r, release), c.release) << c.what;
    EXPECT_EQ(decide_new_window(r, dev), c.dev) << c.what << " (dev)";
  }
}

// Here the page is already in a window, so no row expects ChildWindow: the answers are to stay, to
// hand the address on, or to refuse it.
TEST(NewWindowPolicy, TopLevelNavigations) {
  const auto release = context(false);
  constexpr auto S = Destination::Stay, B = Destination::Browser, D = Destination::Desktop,
                 X = Destination::Refuse;
  struct Case {
    const char* what;
    const char* target;
    const char* current;
    // Three separate facts: a script can click a link without a gesture, and a server's redirect
    // has neither click nor gesture.
    bool link_click, gesture, redirect;
    // One expected decision, because this table runs under the release rules only.
    Decision expected;
  };
  // The browser takes over only where a link was clicked, with a gesture, to an origin that is
  // neither home nor the current document's. Drop one of these and the row expects {S}: the same
  // docs.example.org address stays when a script clicks the link or navigates, and kOrders stays
  // when clicked from kIdp because it is home. A redirect to mailto: has no gesture, so it becomes
  // {D, true}. The shell's own page gives {S} here, unlike the refusal in the table above, because
  // navigation_policy.h decides about it.
  const std::vector<Case> cases = {
      {"clicked link elsewhere", "https://docs.example.org/", kOrders, true, true, false, {B}},
      {"clicked link to a subdomain",
       "https://sso.erp.example.com/",
       kOrders,
       true,
       true,
       false,
       {B}},
      {"clicked link on the server",
       "https://erp.example.com/app/x",
       kOrders,
       true,
       true,
       false,
       {S}},
      {"link clicked by a script", "https://docs.example.org/", kOrders, true, false, false, {S}},
      {"script navigation elsewhere",
       "https://docs.example.org/",
       kOrders,
       false,
       true,
       false,
       {S}},
      {"form to the sign-in page", kIdp, kOrders, false, true, false, {S}},
      {"redirect to the sign-in page", kIdp, kOrders, false, false, true, {S}},
      {"link of the sign-in page itself",
       "https://login.idp.example/reset",
       kIdp,
       true,
       true,
       false,
       {S}},
      {"sign-in page's link back to the server", kOrders, kIdp, true, true, false, {S}},
      {"mail link", "mailto:sales@example.com", kOrders, true, true, false, {D}},
      {"phone link", "tel:+4930123456", kOrders, true, true, false, {D}},
      {"text message link", "sms:+4930123456", kOrders, true, true, false, {D}},
      {"mail by a script after the gesture ended",
       "mailto:a@example.com",
       kOrders,
       false,
       false,
       false,
       {D, true}},
      {"redirect to a mail address",
       "mailto:a@example.com",
       kOrders,
       false,
       false,
       true,
       {D, true}},
      {"source viewer link",
       "view-source:https://erp.example.com/",
       kOrders,
       true,
       true,
       false,
       {X, false, true}},
      {"help viewer link", "help:gnome-help", kOrders, true, true, false, {X, false, true}},
      {"unknown scheme by a script",
       "x-tool:typed",
       kOrders,
       false,
       false,
       false,
       {X, false, true}},
      {"data document", "data:text/html,<p>x</p>", kOrders, true, true, false, {X}},
      {"local file", "file:///etc/passwd", kOrders, true, true, false, {X}},
      {"script URL", "javascript:alert(1)", kOrders, true, true, false, {X}},
      {"empty document", "about:blank", kOrders, false, false, false, {S}},
      {"blob (a report)", "blob:https://erp.example.com/5a1d", kOrders, true, true, false, {S}},
      {"the settings page: the navigation rule's",
       "tovina://localhost/index.html",
       kOrders,
       true,
       true,
       false,
       {S}},
  };
  for (const Case& c : cases) {
    const TopNavigationRequest r{c.target, {kHome, c.current}, c.link_click, c.gesture, c.redirect};
    EXPECT_EQ(decide_top_navigation(r, release), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tovina::webview
