#include "browser/error_page.h"

#include <algorithm>
#include <cstdio>

#include "content/scheme.h"
#include "platform/url/url.h"

namespace tovina::webview {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kTrustAdvice =
    "Tovina Desktop trusts the certificates this computer trusts, and offers no way around a "
    "refused one. If your organisation runs its own certificate authority, install that "
    "authority's certificate in the system certificate store (on Debian: copy it into "
    "/usr/local/share/ca-certificates/ and run update-ca-certificates), then press Retry.";

// The host and port the user would recognise, or the whole address when it does not parse.
std::string place_of(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || !parsed->host()) return std::string(address);
  std::string place = *parsed->host();
  if (parsed->port()) place += ":" + std::to_string(*parsed->port());
  return place;
}

std::string bare_host(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->host() ? *parsed->host() : std::string(address);
}

Json problems_in_words(unsigned problems, std::string_view host) {
  struct Reason {
    unsigned bit;
    std::string text;
  };
  const Reason reasons[] = {
      {kUnknownAuthority,
       "It was not issued by a certificate authority this computer trusts (it may be "
       "self-signed, or issued by an internal authority that is not installed)."},
      {kBadIdentity, "It was issued for another name than " + std::string(host) + "."},
      {kNotActivated, "It is not valid yet."},
      {kExpired, "It has expired."},
      {kRevoked, "It has been revoked."},
      {kInsecure, "It is signed with an insecure algorithm."},
      {kGenericError, "It could not be checked."},
  };
  Json out = Json::array();
  for (const Reason& r : reasons) {
    if ((problems & r.bit) != 0) out.push_back(r.text);
  }
  return out;
}

const char* kind_name(LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::Refused:
      return "refused";
    case LoadFailureKind::UnknownHost:
      return "unknown-host";
    case LoadFailureKind::Unreachable:
      return "unreachable";
    case LoadFailureKind::TimedOut:
      return "timed-out";
    case LoadFailureKind::Tls:
      return "tls";
    case LoadFailureKind::Http:
      return "http";
    case LoadFailureKind::ProcessEnded:
      return "process-ended";
    case LoadFailureKind::Other:
      break;
  }
  return "other";
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

bool shows_error_page(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

Json error_page_details(const LoadFailure& f) {
  const std::string place = place_of(f.address);
  std::string title, message, advice;
  switch (f.kind) {
    case LoadFailureKind::Refused:
      title = "The server refused the connection";
      message = "Nothing at " + place +
                " accepted the connection. The server may be stopped or restarting, or the "
                "address may name the wrong port.";
      advice =
          "Tovina Desktop tries again by itself. If the address is wrong, correct it in "
          "Server settings.";
      break;
    case LoadFailureKind::UnknownHost:
      title = "The server's name was not found";
      message = "This computer could not find the server " + bare_host(f.address) +
                ". The name may be misspelled, or this computer may be offline or outside the "
                "network that knows the name.";
      advice =
          "Tovina Desktop tries again by itself, and at once when the network comes back. "
          "If the name is wrong, correct it in Server settings.";
      break;
    case LoadFailureKind::Unreachable:
      title = "The server cannot be reached";
      message = "There is no way from this computer to " + place +
                " right now. This computer may be offline, or outside the network the server "
                "is on.";
      advice = "Tovina Desktop tries again by itself, and at once when the network comes back.";
      break;
    case LoadFailureKind::TimedOut:
      title = "The server did not answer";
      message = place + " took too long to answer. The server or the network may be busy.";
      advice = "Tovina Desktop tries again by itself.";
      break;
    case LoadFailureKind::Tls:
      title = "The server's certificate was refused";
      message = "The connection to " + place +
                " is not secure, so nothing was sent to it and nothing it sent is shown.";
      advice = std::string(kTrustAdvice);
      break;
    case LoadFailureKind::Http: {
      title = "The server could not answer";
      std::string status = "HTTP " + std::to_string(f.http_status);
      if (!f.http_reason.empty()) status += " " + f.http_reason;
      message = place + " answered " + status +
                " and sent no page. The server may be restarting or overloaded.";
      advice = "Tovina Desktop tries again by itself.";
      break;
    }
    case LoadFailureKind::ProcessEnded: {
      title = "The page stopped working";
      const char* why = f.process_end == ProcessEnd::OutOfMemory ? "used more memory than it may"
                        : f.process_end == ProcessEnd::Ended     ? "was ended"
                                                                 : "crashed";
      message = "The page from " + place + " stopped working: the process that showed it " + why +
                ". Anything not yet saved on the page may be lost.";
      advice = "Press Reload to load the page again.";
      break;
    }
    case LoadFailureKind::Other:
      title = "The page could not be loaded";
      message = "Tovina Desktop could not load the page from " + place + ".";
      advice = "Tovina Desktop tries again by itself.";
      break;
  }
  Json details = {{"kind", kind_name(f.kind)}, {"title", title},   {"message", message},
                  {"address", f.address},      {"advice", advice}, {"detail", f.detail}};
  if (f.kind == LoadFailureKind::Http) details["httpStatus"] = f.http_status;
  if (f.kind == LoadFailureKind::ProcessEnded) details["retryLabel"] = "Reload";
  if (f.certificate) {
    const CertificateFacts& c = *f.certificate;
    details["certificate"] = {{"subject", c.subject},
                              {"issuer", c.issuer},
                              {"validFrom", c.valid_from},
                              {"validUntil", c.valid_until},
                              {"problems", problems_in_words(c.problems, bare_host(f.address))}};
  }
  return details;
}

std::string error_page_url(std::string_view page, const LoadFailure& failure) {
  // Everything but the unreserved characters is escaped: the query can hold no "#", no
  // quote and no markup, whatever the failed address or a certificate's names contain.
  const std::string json =
      error_page_details(failure).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out(page);
  out += '?';
  for (unsigned char c : json) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

bool is_error_page(std::string_view url, std::string_view dev_origin) {
  if (content::origin_kind(url, dev_origin) != content::OriginKind::Local) return false;
  auto parsed = url::parse(url);
  return parsed && parsed->pathname() == "/" + std::string(kErrorPage);
}

std::optional<ErrorPageAction> error_page_action(std::string_view target, std::string_view current,
                                                 bool users_click, std::string_view dev_origin) {
  if (!users_click || !is_error_page(current, dev_origin)) return std::nullopt;
  // The error page is local: its origin is never "null".
  auto to = url::parse(target);
  if (!to || content::origin_of(target) != content::origin_of(current)) return std::nullopt;
  if (to->pathname() == kRetryPath) return ErrorPageAction::Retry;
  if (to->pathname() == kSettingsPath) return ErrorPageAction::OpenSettings;
  return std::nullopt;
}

std::chrono::seconds retry_delay(unsigned attempt) {
  constexpr unsigned kFirst = 2, kLongest = 60;
  const unsigned doublings = std::min(attempt, 6u);
  return std::chrono::seconds(std::min(kFirst << doublings, kLongest));
}

}  // namespace tovina::webview
