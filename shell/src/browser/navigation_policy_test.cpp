/*
 * Runs decide_navigation through one table of navigations and judges each of them twice, with the
 * release build's development origin and with the development build's. A row tells who starts the
 * load, what the top frame shows now, where the load goes and whether a redirect led there, then
 * the decision expected from either build. The two decisions differ in a single row, where a
 * remote page goes to the development server: that address is private in one build and an ordinary
 * web address in the other.
 */
#include "browser/navigation_policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "manifest/description.h"

namespace tovina::webview {
namespace {

// The development origin the build's real description gives the rules.
std::string context(bool dev) {
  auto c = manifest::build_context_for(dev);
  EXPECT_TRUE(c);
  // Returned as a string of its own, because decide_navigation takes only a view of the origin and
  // the caller keeps it for the whole table.
  return std::string(manifest::describe(*c).dev_origin());
}

TEST(NavigationPolicy, OnlyTheShellOpensItsOwnPages) {
  constexpr auto Shell = NavigationStarter::Shell, Page = NavigationStarter::Page;
  constexpr auto L = OriginKind::Local, R = OriginKind::Remote;
  constexpr auto A = NavigationDecision::Allow, X = NavigationDecision::Refuse;
  constexpr std::optional<OriginKind> None;
  // The two decisions in a row are for release, then for development. own_history stands last and
  // has a default, so only rows about a reload or a history step spell it out, as a final true.
  struct Case {
    const char* what;
    NavigationStarter starter;
    std::optional<OriginKind> current;
    const char* target;
    bool main_frame;
    bool redirect;
    std::optional<OriginKind> redirected_from;
    NavigationDecision release, dev;
    bool own_history = false;  // a reload or a history step
  };
  // The order of the checks explains the less obvious rows. A file target is refused first, so
  // even the shell's own request for one fails. A redirect is judged before the starter: "server
  // redirects the shell's load home" has Shell and a top frame, yet redirected_from is Remote, so
  // it is refused. The rows with capitals, a leading space or no slashes hold because the scheme
  // is compared without parsing the URL: spaces in front are skipped and letters lowered up to the
  // colon.
  const std::vector<Case> cases = {
      // The shell's own loads.
      {"first page", Shell, None, "tovina://localhost/index.html", true, false, None, A, A},
      {"first page, dev", Shell, None, "http://localhost:3100/index.html", true, false, None, A, A},
      {"shell reload of the local page", Shell, L, "tovina://localhost/index.html", true, false,
       None, A, A},
      {"shell sends a remote window home", Shell, R, "tovina://localhost/index.html", true, false,
       None, A, A},
      {"shell navigates to the server", Shell, L, "https://erp.example.com/", true, false, None, A,
       A},
      // What a remote document may not do: link, script, form, meta refresh, history.
      {"remote page to the settings page", Page, R, "tovina://localhost/index.html", true, false,
       None, X, X},
      {"remote page, other path", Page, R, "tovina://localhost/settings.js", true, false, None, X,
       X},
      {"remote page, other host of the scheme", Page, R, "tovina://evil/index.html", true, false,
       None, X, X},
      {"remote page, scheme in capitals", Page, R, "TOVINA://localhost/", true, false, None, X, X},
      {"remote page, scheme only", Page, R, "tovina:index.html", true, false, None, X, X},
      {"remote page, leading space", Page, R, " tovina://localhost/", true, false, None, X, X},
      {"remote page to the dev server", Page, R, "http://localhost:3100/index.html", true, false,
       None, A, X},
      {"remote frame loads the settings page", Page, R, "tovina://localhost/index.html", false,
       false, None, X, X},
      {"remote page, nothing committed", Page, None, "tovina://localhost/", true, false, None, X,
       X},
      // A shell load is a top-frame load: a frame never counts as one.
      {"frame claiming the shell's load", Shell, R, "tovina://localhost/index.html", false, false,
       None, X, X},
      // Redirects.
      {"server redirects the shell's load home", Shell, L, "tovina://localhost/index.html", true,
       true, R, X, X},
      {"server redirects a remote page home", Page, R, "tovina://localhost/index.html", true, true,
       R, X, X},
      {"redirect from nowhere known", Page, L, "tovina://localhost/index.html", true, true, None, X,
       X},
      {"dev server redirects within itself", Shell, None, "http://localhost:3100/index.html", true,
       true, L, A, A},
      {"redirect to a remote address", Page, R, "https://erp.example.com/b", true, true, R, A, A},
      // Local pages reload themselves and move in their own history; anything else that seems
      // to come from them may come from another window's document (a pop-up's
      // opener.location) and is refused.
      {"local page reloads itself", Page, L, "tovina://localhost/index.html", true, false, None, A,
       A, true},
      {"dev page reloads itself", Page, L, "http://localhost:3100/index.html", true, false, None, A,
       A, true},
      {"local page's history step", Page, L, "tovina://localhost/index.html?x", true, false, None,
       A, A, true},
      {"navigation into a local page's window", Page, L, "tovina://localhost/index.html", true,
       false, None, X, X},
      {"local page's frame", Page, L, "tovina://localhost/index.html", false, false, None, X, X,
       true},
      {"remote page's history step home", Page, R, "tovina://localhost/index.html", true, false,
       None, X, X, true},
      {"history step before anything committed", Page, None, "tovina://localhost/", true, false,
       None, X, X, true},
      {"local page connects to the server", Page, L, "https://erp.example.com/", true, false, None,
       A, A},
      // Remote pages go anywhere else.
      {"remote page to another server", Page, R, "https://other.example.com/", true, false, None, A,
       A},
      {"remote page to a similar host", Page, R, "https://localhost.evil.com/", true, false, None,
       A, A},
      {"remote page to about:blank", Page, R, "about:blank", false, false, None, A, A},
      // Local files end the web process: never loaded, whoever asks, however written.
      {"remote page to a file", Page, R, "file:///etc/passwd", true, false, None, X, X},
      {"redirect to a file", Page, R, "file:///etc/passwd", true, true, R, X, X},
      {"file, in capitals with a space", Page, R, " FILE:/etc/passwd", true, false, None, X, X},
      {"frame loads a file", Page, R, "file:///tmp/x.html", false, false, None, X, X},
      {"shell asked for a file", Shell, L, "file:///tmp/x.html", true, false, None, X, X},
  };
  const auto release = context(false);
  const auto dev = context(true);
  for (const Case& c : cases) {
    // Filled by position, so the values must follow the order of NavigationRequest's fields.
    // Several neighbours are plain bools, and swapping two of them would still compile but test
    // another case.
    const NavigationRequest request{c.starter,  c.current,         c.target,     c.main_frame,
                                    c.redirect, c.redirected_from, c.own_history};
    // The same request goes to both builds, so a difference in the result can come only from the
    // origin passed along.
    EXPECT_EQ(decide_navigation(request, release), c.release) << c.what;
    EXPECT_EQ(decide_navigation(request, dev), c.dev) << "dev: " << c.what;
  }
}

}  // namespace
}  // namespace tovina::webview
