#include "platform/url/url.h"

namespace tovina::url {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::string> Url::host() const {
  if (host_kind_ == HostKind::Null) return std::nullopt;
  return host_;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

std::vector<std::string_view> Url::path_segments() const {
  std::vector<std::string_view> segments;
  if (opaque_path_) return segments;
  const std::string_view path = path_;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t next = path.find('/', start + 1);
    const std::size_t end = next == std::string_view::npos ? path.size() : next;
    segments.push_back(path.substr(start + 1, end - start - 1));
    start = end;
  }
  return segments;
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

std::string Url::origin(std::string_view served_scheme) const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL it wraps, for web schemes only.
    const auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  const bool served = !served_scheme.empty() && scheme_ == served_scheme &&
                      host_kind_ != HostKind::Null && host_kind_ != HostKind::Empty;
  if (served || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_;
    if (port_) out.append(":").append(std::to_string(*port_));
    return out;
  }
  return "null";
}

}  // namespace tovina::url
