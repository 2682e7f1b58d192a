// The shell's own page for a main document that could not be loaded: what it says, how its
// details reach it, which of its links the shell acts on, and how often the shell tries again.
//
// The page is one of the embedded files (error.html). It takes no page commands: its two
// buttons are links the shell watches (Retry, Server settings…), and everything it shows
// arrives in its own address as JSON, written into the document only as text.
//
// Threads: pure functions, any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovina::webview {

enum class LoadFailureKind {
  Refused,      // nothing accepted the connection
  UnknownHost,  // the name did not resolve
  Unreachable,  // no route to the host or network
  TimedOut,
  Tls,           // the certificate was refused, or the TLS handshake failed
  Http,          // the server answered with an error status and no page
  ProcessEnded,  // the web process that showed the page ended (see ProcessEnd)
  Other,
};

// Why a web process ended.
enum class ProcessEnd { Crashed, OutOfMemory, Ended };

// Why a certificate was refused. The bits are those of GTlsCertificateFlags.
enum CertificateProblem : unsigned {
  kUnknownAuthority = 1u << 0,
  kBadIdentity = 1u << 1,
  kNotActivated = 1u << 2,
  kExpired = 1u << 3,
  kRevoked = 1u << 4,
  kInsecure = 1u << 5,
  kGenericError = 1u << 6,
};

struct CertificateFacts {
  std::string subject, issuer;
  std::string valid_from, valid_until;  // as the page shows them; empty when unknown
  unsigned problems = 0;                // CertificateProblem bits
};

struct LoadFailure {
  LoadFailureKind kind = LoadFailureKind::Other;
  std::string address;  // the URL that failed, as the web view reported it
  std::string detail;   // the network component's own text, if any
  std::optional<CertificateFacts> certificate;
  int http_status = 0;
  std::string http_reason;
  ProcessEnd process_end = ProcessEnd::Crashed;
};

inline constexpr std::string_view kErrorPage = "error.html";
// The page's two buttons lead here; the shell acts and the navigation never happens.
inline constexpr std::string_view kRetryPath = "/error/retry";
inline constexpr std::string_view kSettingsPath = "/error/settings";

enum class ErrorPageAction { Retry, OpenSettings };

// Whether a failed load of `address` is answered with the error page: web addresses only.
bool shows_error_page(std::string_view address);

// What the page shows: kind, title, message, address, advice, detail and, for a refused
// certificate, its facts with the reasons in words; for a page whose process ended, the label
// of its Retry button ("Reload").
nlohmann::json error_page_details(const LoadFailure& failure);

// The page's address: `page` (the error page's own URL) with the details as percent-encoded
// JSON for its query.
std::string error_page_url(std::string_view page, const LoadFailure& failure);

// Whether `url` is the error page: a local address (content::origin_kind, with `dev_origin`
// the development server or empty) whose path is /error.html.
bool is_error_page(std::string_view url, std::string_view dev_origin);

// The action of a navigation to `target` in a window whose document is at `current`: only the
// error page's own links, clicked by the user on the error page itself (`users_click`: a link
// followed on the user's own click or key in that window, just now), are actions. A document of
// another window may send the page's window to the same addresses; that is no action.
std::optional<ErrorPageAction> error_page_action(std::string_view target, std::string_view current,
                                                 bool users_click, std::string_view dev_origin);

// How long the shell waits before its attempt number `attempt` (0 for the first) to load the
// failed address again while the page shows: doubling from 2 s up to one minute.
std::chrono::seconds retry_delay(unsigned attempt);

}  // namespace tovina::webview
