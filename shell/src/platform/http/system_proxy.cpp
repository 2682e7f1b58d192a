#include "platform/http/system_proxy.h"

#include <gio/gio.h>

#include <array>

namespace tovina::http {
namespace {

// GIO's proxy schemes and curl's names for them. "socks" is GIO's "any SOCKS version"; curl's
// socks5h, like GIO, leaves the name lookup to the proxy.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSchemes{{
    {"http", "http"},
    {"https", "https"},
    {"socks", "socks5h"},
    {"socks5", "socks5h"},
    {"socks4a", "socks4a"},
    {"socks4", "socks4"},
    {"socks5h", "socks5h"},
}};

std::optional<std::string> curl_form(std::string_view proxy) {
  const auto sep = proxy.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = proxy.substr(0, sep);
  for (const auto& [gio, curl] : kSchemes) {
    if (scheme == gio) return std::string(curl) + std::string(proxy.substr(sep));
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<std::string>> system_proxy_for(std::string_view url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  GError* error = nullptr;
  const std::string address(url);
  gchar** proxies = g_proxy_resolver_lookup(resolver, address.c_str(), nullptr, &error);
  if (proxies == nullptr) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("The desktop's proxy settings could not be applied: " + text);
  }
  // The resolver's list is in its order of preference; the first one curl can use wins.
  Result<std::optional<std::string>> chosen =
      fail("The desktop's proxy settings name no proxy this client can use");
  for (gchar** p = proxies; *p != nullptr; ++p) {
    const std::string_view proxy(*p);
    if (proxy == "direct://") {
      chosen = std::optional<std::string>();
      break;
    }
    if (auto curl = curl_form(proxy)) {
      chosen = std::move(curl);
      break;
    }
  }
  g_strfreev(proxies);
  return chosen;
}

}  // namespace tovina::http
