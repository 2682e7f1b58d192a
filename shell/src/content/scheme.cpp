#include "content/scheme.h"

#include <optional>
#include <utility>

#include "platform/url/url.h"

namespace tovina::content {
namespace {

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

bool is_base(const url::Url& page, std::string_view base) {
  auto b = url::parse(base);
  return b && same_origin(page, *b);
}

// The private scheme's base is a constant: parsed once, not on every call.
bool is_private_base(const url::Url& page) {
  static const std::optional<url::Url> base = [] {
    auto parsed = url::parse(kBaseUrl);
    return parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt;
  }();
  return base && same_origin(page, *base);
}

}  // namespace

OriginKind origin_kind(std::string_view document_url, std::string_view dev_url) {
  auto page = url::parse(document_url);
  if (!page) return OriginKind::Remote;
  if (is_private_base(*page) || (!dev_url.empty() && is_base(*page, dev_url))) {
    return OriginKind::Local;
  }
  return OriginKind::Remote;
}

}  // namespace tovina::content
