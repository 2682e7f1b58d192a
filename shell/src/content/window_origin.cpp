/*
 * Cuts an address down to its origin by hand: scheme, then authority, then host and port. Each
 * step works on what the last one left, and an address that lacks a needed part gives "null".
 */
#include "content/window_origin.h"

#include <cctype>

namespace tovina::content {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_default_port(std::string_view scheme, std::string_view port) {
  return ((scheme == "http" || scheme == "ws") && port == "80") ||
         ((scheme == "https" || scheme == "wss") && port == "443");
}

}  // namespace

std::string window_origin(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "null";
  std::string scheme = lower(url.substr(0, colon));
  if (scheme == "data") return "null";
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return "null";
  rest.remove_prefix(2);
  // Cutting at the path first keeps an "@" or ":" further on from being read as user info or a
  // port.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // A bracketed IPv6 host keeps its colons; the port is whatever follows "]:".
  std::string_view host = authority;
  std::string_view port;
  std::size_t host_end = authority.starts_with('[') ? authority.find(']') : 0;
  if (host_end == std::string_view::npos) return "null";
  // In "[::1]:8080" the search starts at the "]", giving host "[::1]" and port "8080".
  if (std::size_t port_colon = authority.find(':', host_end);
      port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (host.empty()) return "null";
  std::string origin = scheme + "://" + lower(host);
  if (!port.empty() && !is_default_port(scheme, port)) origin.append(":").append(port);
  return origin;
}

}  // namespace tovina::content
