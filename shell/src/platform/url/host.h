// The host parser: domains, IPv4 and IPv6 addresses, opaque hosts. Internal to the URL parser.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/url/url.h"

namespace tovina::url::detail {

struct Host {
  HostKind kind;
  std::string serialized;
};

// `input` is the host text as written in the URL (valid UTF-8, percent-escapes kept).
// `not_special` selects the opaque-host rules of non-special schemes.
tovina::Result<Host> parse_host(std::string_view input, bool not_special);

tovina::Result<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

tovina::Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

// Whether an ASCII domain's last label makes it an IPv4 address candidate.
bool ends_in_a_number(std::string_view domain);

}  // namespace tovina::url::detail
