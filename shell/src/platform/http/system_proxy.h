// The desktop's proxy for an address, as GIO's proxy resolver names it: GNOME's proxy
// settings on a GNOME session, else the environment (http_proxy, https_proxy, no_proxy) and
// the other sources libproxy reads. The web views take theirs from the same resolver.
//
// Threads: blocks while the resolver works (a PAC script may be fetched); safe from any
// thread. Call it from a worker.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tovina::http {

// The proxy in curl's form ("http://host:port", "socks5h://host:port", ...), or nullopt for a
// direct connection. Fails with the resolver's text, or when it names only proxies of kinds
// the client cannot use.
Result<std::optional<std::string>> system_proxy_for(std::string_view url);

}  // namespace tovina::http
