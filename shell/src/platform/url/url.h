// URL parsing and serialization by the WHATWG URL Standard.
//
// Contract:
// - Pure functions over values: no global state, safe to call from any thread at once.
// - `parse` takes UTF-8 text. Byte sequences that are not valid UTF-8 count as U+FFFD, as a
//   browser's decoder would make them. Every URL that parses serializes to ASCII.
// - Failures are one of these texts, exactly: "relative URL without a base", "relative URL with
//   a cannot-be-a-base base", "empty host", "invalid port number", "invalid IPv4 address",
//   "invalid IPv6 address", "invalid domain character", "invalid international domain name",
//   "URLs more than 4 GB are not supported".
// - Time is linear in the input's length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::url {

enum class HostKind { Null, Domain, IPv4, IPv6, Opaque, Empty };

namespace detail {
class Parser;
}

class Url {
 public:
  // The serialization.
  const std::string& href() const { return href_; }
  // Lower case, without the ':'.
  std::string_view scheme() const { return scheme_; }
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  HostKind host_kind() const { return host_kind_; }
  // The serialized host ("[::1]" for IPv6, "" for an empty host); nullopt when null.
  std::optional<std::string> host() const;
  // Absent when the URL has none or when it is the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // `port()`, else the scheme's default port; nullopt for schemes without one.
  std::optional<std::uint16_t> port_or_default() const;
  // The serialized path: "/a/b" for a list, the text itself for an opaque path.
  std::string pathname() const { return path_; }
  // The path's segments, without the '/' between them; empty for an opaque path.
  std::vector<std::string_view> path_segments() const;
  std::optional<std::string> query() const { return query_; }        // without '?'
  std::optional<std::string> fragment() const { return fragment_; }  // without '#'
  // The serialized origin: "scheme://host[:port]" for http(s), ws(s) and ftp (and blob: URLs
  // whose path is such a URL); "null" for every opaque origin. The standard leaves every other
  // scheme opaque, but a web view gives the pages of a scheme its embedder serves the origin of
  // their host: `served_scheme` names that scheme, whose URLs with a host then have one too.
  std::string origin(std::string_view served_scheme = {}) const;
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class detail::Parser;
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::Null;
  std::string host_;  // serialized; meaningful unless host_kind_ is Null
  std::optional<std::uint16_t> port_;
  // Serialized: "/seg/seg" (one '/' before each segment) or the opaque text. A segment never
  // holds '/', so the last one starts after the last '/'.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// Parses `input` against `base` (null: an absolute URL is required).
tovina::Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Domain to ASCII as the Standard's host parser does it (UTS #46 + forbidden domain code points).
// Fails with "invalid international domain name", "invalid domain character", or "empty host"
// when nothing is left after mapping (a name of ignored characters only).
tovina::Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// "http", "https", "ws", "wss", "ftp", "file".
bool is_special_scheme(std::string_view scheme);
// 80, 443, 80, 443, 21 for the special schemes above ("file" has none); nullopt otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace tovina::url
