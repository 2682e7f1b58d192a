#include "browser/error_page.h"

#include <algorithm>
#include <cstdio>

#include "content/scheme.h"
#include "platform/i18n/i18n.h"
#include "platform/url/url.h"

namespace tovina::webview {
namespace {

using Json = nlohmann::json;

constexpr const char* kTrustAdvice =
    N_("Tovina Desktop trusts the certificates this computer trusts, and offers no way around a "
       "refused one. If your organisation runs its own certificate authority, install that "
       "authority's certificate in the system certificate store (on Debian: copy it into "
       "/usr/local/share/ca-certificates/ and run update-ca-certificates), then press Retry.");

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
       _("It was not issued by a certificate authority this computer trusts (it may be "
         "self-signed, or issued by an internal authority that is not installed).")},
      {kBadIdentity, i18n::fill(_("It was issued for another name than {}."), {host})},
      {kNotActivated, _("It is not valid yet.")},
      {kExpired, _("It has expired.")},
      {kRevoked, _("It has been revoked.")},
      {kInsecure, _("It is signed with an insecure algorithm.")},
      {kGenericError, _("It could not be checked.")},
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
      title = _("The server refused the connection");
      message = i18n::fill(_("Nothing at {} accepted the connection. The server may be stopped or "
                             "restarting, or the address may name the wrong port."),
                           {place});
      advice =
          _("Tovina Desktop tries again by itself. If the address is wrong, correct it in "
            "Server settings.");
      break;
    case LoadFailureKind::UnknownHost:
      title = _("The server's name was not found");
      message = i18n::fill(_("This computer could not find the server {}. The name may be "
                             "misspelled, or this computer may be offline or outside the "
                             "network that knows the name."),
                           {bare_host(f.address)});
      advice =
          _("Tovina Desktop tries again by itself, and at once when the network comes back. "
            "If the name is wrong, correct it in Server settings.");
      break;
    case LoadFailureKind::Unreachable:
      title = _("The server cannot be reached");
      message = i18n::fill(_("There is no way from this computer to {} right now. This computer "
                             "may be offline, or outside the network the server is on."),
                           {place});
      advice = _("Tovina Desktop tries again by itself, and at once when the network comes back.");
      break;
    case LoadFailureKind::TimedOut:
      title = _("The server did not answer");
      message = i18n::fill(_("{} took too long to answer. The server or the network may be busy."),
                           {place});
      advice = _("Tovina Desktop tries again by itself.");
      break;
    case LoadFailureKind::Tls:
      title = _("The server's certificate was refused");
      message = i18n::fill(_("The connection to {} is not secure, so nothing was sent to it and "
                             "nothing it sent is shown."),
                           {place});
      advice = _(kTrustAdvice);
      break;
    case LoadFailureKind::Http: {
      title = _("The server could not answer");
      std::string status = "HTTP " + std::to_string(f.http_status);
      if (!f.http_reason.empty()) status += " " + f.http_reason;
      message = i18n::fill(
          _("{} answered {} and sent no page. The server may be restarting or overloaded."),
          {place, status});
      advice = _("Tovina Desktop tries again by itself.");
      break;
    }
    case LoadFailureKind::ProcessEnded: {
      title = _("The page stopped working");
      const char* text =
          f.process_end == ProcessEnd::OutOfMemory
              ? _("The page from {} stopped working: the process that showed it used more memory "
                  "than it may. Anything not yet saved on the page may be lost.")
          : f.process_end == ProcessEnd::Ended
              ? _("The page from {} stopped working: the process that showed it was ended. "
                  "Anything not yet saved on the page may be lost.")
              : _("The page from {} stopped working: the process that showed it crashed. "
                  "Anything not yet saved on the page may be lost.");
      message = i18n::fill(text, {place});
      advice = _("Press Reload to load the page again.");
      break;
    }
    case LoadFailureKind::Other:
      title = _("The page could not be loaded");
      message = i18n::fill(_("Tovina Desktop could not load the page from {}."), {place});
      advice = _("Tovina Desktop tries again by itself.");
      break;
  }
  Json details = {{"kind", kind_name(f.kind)}, {"title", title},   {"message", message},
                  {"address", f.address},      {"advice", advice}, {"detail", f.detail}};
  if (f.kind == LoadFailureKind::Http) details["httpStatus"] = f.http_status;
  if (f.kind == LoadFailureKind::ProcessEnded) details["retryLabel"] = _("Reload");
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
