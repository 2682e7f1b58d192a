/*
 * Follows a failed page load from the failure to the user's answer. A LoadFailure goes into
 * error_page_details, which turns it into JSON; error_page_url packs the same JSON into the query
 * of the error page's address, and a test decodes it again to prove that nothing is lost. The
 * other tests cover the decisions around that page: which addresses get one, which clicked links
 * count as its actions, and how long to wait between retries. The link rules run with both the
 * release and the development origin.
 */
#include "browser/error_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/description.h"

namespace tovina::webview {
namespace {

// The development origin the build's real description gives the rules.
std::string context(bool dev) {
  auto c = manifest::build_context_for(dev);
  EXPECT_TRUE(c);
  return std::string(manifest::describe(*c).dev_origin());
}

// Undoes the percent-encoding of a query in a single pass: "%2541" becomes "%41" and is not
// decoded a second time. A plus sign stays a plus sign.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the percent sign; one too close to the end is copied as it is.
    // For "%41" the size is 3, and 0 + 2 < 3 still lets an escape at the very end through.
    if (text[i] == '%' && i + 2 < text.size()) {
      // An escape gives one byte, so a character of two UTF-8 bytes comes back from two escapes.
      // std::stoi throws when no hex digit follows, which fails the test.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(ErrorPage, SaysWhatHappenedInPlainWordsWithTheAddress) {
  using K = LoadFailureKind;
  struct Case {
    K kind;
    const char* address;
    const char* kind_name;
    const char* title;
    const char* in_message;
  };
  const std::vector<Case> cases = {
      {K::Refused, "http://127.0.0.1:8765/app", "refused", "The server refused the connection",
       "Nothing at 127.0.0.1:8765 accepted the connection."},
      {K::UnknownHost, "https://erp.invalid/", "unknown-host", "The server's name was not found",
       "could not find the server erp.invalid."},
      {K::Unreachable, "https://10.1.2.3/", "unreachable", "The server cannot be reached",
       "no way from this computer to 10.1.2.3"},
      {K::TimedOut, "https://erp.example.com:8443/", "timed-out", "The server did not answer",
       "erp.example.com:8443 took too long"},
      {K::Tls, "https://erp.example.com/", "tls", "The server's certificate was refused",
       "The connection to erp.example.com is not secure"},
      {K::Other, "https://erp.example.com/", "other", "The page could not be loaded",
       "could not load the page from erp.example.com."},
      {K::ProcessEnded, "https://erp.example.com/app", "process-ended", "The page stopped working",
       "The page from erp.example.com stopped working: the process that showed it crashed."},
  };
  for (const Case& c : cases) {
    LoadFailure f;
    f.kind = c.kind;
    f.address = c.address;
    f.detail = "the component's own text";
    const Json d = error_page_details(f);
    EXPECT_EQ(d["kind"], c.kind_name) << c.address;
    EXPECT_EQ(d["title"], c.title) << c.address;
    EXPECT_NE(d["message"].get<std::string>().find(c.in_message), std::string::npos)
        << d["message"];
    EXPECT_EQ(d["address"], c.address);
    EXPECT_EQ(d["detail"], "the component's own text");
    // No certificate was set, so the key must be missing altogether, for the Tls case too, and not
    // be present as null.
    EXPECT_FALSE(d.contains("certificate"));
    // Only a page whose process ended offers Reload instead of Retry.
    EXPECT_EQ(d.contains("retryLabel"), c.kind == K::ProcessEnded) << c.address;
  }
  // The table above leaves process_end at its default, which reads as a crash; these endings must
  // be told in words of their own.
  for (const auto& [end, why] : {std::pair{ProcessEnd::OutOfMemory, "used more memory than it may"},
                                 std::pair{ProcessEnd::Ended, "was ended"}}) {
    LoadFailure f;
    f.kind = K::ProcessEnded;
    f.address = "https://erp.example.com/";
    f.process_end = end;
    EXPECT_NE(error_page_details(f)["message"].get<std::string>().find(why), std::string::npos)
        << why;
  }
  // Filled by position, so it depends on the order of LoadFailure's fields: kind, address, an
  // empty detail, an empty optional, then the status and its reason phrase.
  LoadFailure http{K::Http, "https://erp.example.com/", "", std::nullopt,
                   503,     "Service Unavailable"};
  const Json d = error_page_details(http);
  EXPECT_EQ(d["httpStatus"], 503);
  EXPECT_NE(d["message"].get<std::string>().find("answered HTTP 503 Service Unavailable and sent "
                                                 "no page"),
            std::string::npos);
}

TEST(ErrorPage, RefusedCertificateShowsItsFactsAndEveryReasonAndNoWayAround) {
  LoadFailure f;
  f.kind = LoadFailureKind::Tls;
  f.address = "https://erp.example.com/login";
  f.certificate =
      CertificateFacts{"CN=erp.example.com", "CN=Example Internal CA", "2024-01-01 00:00:00 UTC",
                       "2025-01-01 00:00:00 UTC", kUnknownAuthority | kBadIdentity | kExpired};
  const Json d = error_page_details(f);
  const Json& c = d["certificate"];
  EXPECT_EQ(c["subject"], "CN=erp.example.com");
  EXPECT_EQ(c["issuer"], "CN=Example Internal CA");
  EXPECT_EQ(c["validFrom"], "2024-01-01 00:00:00 UTC");
  EXPECT_EQ(c["validUntil"], "2025-01-01 00:00:00 UTC");
  const std::vector<std::string> problems = c["problems"];
  // Stops the test here on a wrong count, because the lines below index up to problems[2].
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("not issued by a certificate authority this computer trusts"),
            std::string::npos);
  EXPECT_EQ(problems[1], "It was issued for another name than erp.example.com.");
  EXPECT_EQ(problems[2], "It has expired.");
  const std::string advice = d["advice"];
  EXPECT_NE(advice.find("install that authority's certificate in the system certificate store"),
            std::string::npos);
  EXPECT_NE(advice.find("offers no way around a refused one"), std::string::npos);

  // Doubles bit from 1 up to kGenericError, so that a single flag must yield exactly one sentence;
  // a flag without a text would give 0. A flag added above kGenericError would not be reached by
  // this loop.
  for (unsigned bit = 1; bit <= kGenericError; bit <<= 1) {
    f.certificate->problems = bit;
    EXPECT_EQ(error_page_details(f)["certificate"]["problems"].size(), 1u) << bit;
  }
}

TEST(ErrorPage, DetailsTravelAsEscapedJsonThatNoAddressCanBreakOutOf) {
  LoadFailure f;
  f.kind = LoadFailureKind::Tls;
  // Mixes characters that would end a tag, an attribute or the query if they stood raw in the URL.
  // The %41 belongs to the address itself and must return as those three characters, not as the
  // letter A.
  f.address = "https://x.invalid/\"><script>alert(1)</script>#frag?q='&a=%41 \u00e9";
  f.detail = "line\nbreak";
  f.certificate = CertificateFacts{"CN=<img src=x onerror=alert(1)>", "O=\"quoted\"", "", "", 1};
  const std::string page = "tovina://localhost/error.html";
  const std::string url = error_page_url(page, f);
  ASSERT_TRUE(url.starts_with(page + "?"));
  const std::string query = url.substr(page.size() + 1);
  // Letters, digits, four punctuation marks and the percent sign may remain; quotes, angle
  // brackets, ampersands and hashes have to be escaped. The cast is needed because std::isalnum is
  // undefined for negative char values.
  for (char ch : query) {
    const bool plain = std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' ||
                       ch == '_' || ch == '~' || ch == '%';
    EXPECT_TRUE(plain) << "raw character " << ch << " in " << query;
  }
  // Json::parse throws on a raw line break inside a string, so the one in detail must have been
  // escaped for JSON first and the result then encoded for the URL.
  const Json back = Json::parse(percent_decoded(query));
  EXPECT_EQ(back, error_page_details(f));
  EXPECT_EQ(back["address"], f.address);
  EXPECT_EQ(back["certificate"]["subject"], "CN=<img src=x onerror=alert(1)>");
}

TEST(ErrorPage, ShownForWebAddressesOnly) {
  for (const char* a : {"http://127.0.0.1:1/", "https://erp.example.com/x?y#z"})
    EXPECT_TRUE(shows_error_page(a)) << a;
  for (const char* a : {"tovina://localhost/index.html", "file:///etc/passwd", "mailto:a@b.c",
                        "data:text/html,x", "about:blank", "not a url", ""})
    EXPECT_FALSE(shows_error_page(a)) << a;
}

TEST(ErrorPage, OnlyItsOwnLinksClickedOnItselfAreActions) {
  using A = ErrorPageAction;
  constexpr std::optional<A> None;
  const char* kPage = "tovina://localhost/error.html?%7B%7D";
  const char* kDevPage = "http://localhost:3100/error.html?%7B%7D";
  struct Case {
    const char* target;
    const char* current;
    std::optional<A> release, dev;
  };
  // A link works with or without its trailing question mark. In the development build both the
  // private page and the development server's page count, but link and page must come from the
  // same origin: the last row mixes the two and gets no action.
  const std::vector<Case> cases = {
      {"tovina://localhost/error/retry?", kPage, A::Retry, A::Retry},
      {"tovina://localhost/error/settings?", kPage, A::OpenSettings, A::OpenSettings},
      {"tovina://localhost/error/retry", "tovina://localhost/error.html", A::Retry, A::Retry},
      // From any other document the same links are no action.
      {"tovina://localhost/error/retry?", "tovina://localhost/index.html", None, None},
      {"tovina://localhost/error/settings?", "https://erp.example.com/error.html", None, None},
      {"tovina://localhost/error/retry?", "", None, None},
      // Another page's links, or the same path elsewhere, are not the page's own.
      {"https://erp.example.com/error/retry", kPage, None, None},
      {"tovina://localhost/error/retry/more", kPage, None, None},
      {"tovina://localhost/index.html", kPage, None, None},
      {"tovina://other/error/retry", kPage, None, None},
      // The development build's pages come from the development server.
      {"http://localhost:3100/error/retry?", kDevPage, None, A::Retry},
      {"http://localhost:3100/error/settings?", kDevPage, None, A::OpenSettings},
      {"tovina://localhost/error/retry?", kDevPage, None, None},
  };
  const auto release = context(false);
  const auto dev = context(true);
  for (const Case& c : cases) {
    EXPECT_EQ(error_page_action(c.target, c.current, true, release), c.release)
        << c.target << " from " << c.current;
    EXPECT_EQ(error_page_action(c.target, c.current, true, dev), c.dev)
        << "dev: " << c.target << " from " << c.current;
    // Without the user's own click on the page, not even its own links are actions: another
    // window's document can send the page's window to the same address.
    EXPECT_EQ(error_page_action(c.target, c.current, false, release), None)
        << "not clicked: " << c.target << " from " << c.current;
    EXPECT_EQ(error_page_action(c.target, c.current, false, dev), None)
        << "dev, not clicked: " << c.target << " from " << c.current;
  }
  // Asked with the query still attached. The host must match as a whole: localhost.evil only
  // begins like localhost.
  EXPECT_TRUE(is_error_page(kPage, release));
  EXPECT_FALSE(is_error_page("tovina://localhost/index.html", release));
  EXPECT_FALSE(is_error_page("https://erp.example.com/error.html", release));
  EXPECT_FALSE(is_error_page("tovina://localhost.evil/error.html", release));
}

TEST(ErrorPage, RetriesBackOffToAMinute) {
  std::vector<long> delays;
  for (unsigned attempt = 0; attempt < 9; ++attempt)
    delays.push_back(static_cast<long>(retry_delay(attempt).count()));
  EXPECT_EQ(delays, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60, 60}));
  // The wait doubles from 2 until the cap: attempt 4 gives 32, attempt 5 would give 64 and is held
  // at 60. Doubling 1000 times would overflow an integer, so the cap must hold without computing
  // that value.
  EXPECT_EQ(retry_delay(1000).count(), 60);
}

}  // namespace
}  // namespace tovina::webview
