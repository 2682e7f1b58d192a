#include "content/scheme.h"

#include "platform/url/url.h"

namespace tovina::content {

std::string origin_of(std::string_view url) {
  auto parsed = url::parse(url);
  return parsed ? parsed->origin(kScheme) : std::string("null");
}

OriginKind origin_kind(std::string_view document_url, std::string_view dev_url) {
  auto page = url::parse(document_url);
  // A blob document holds whatever its maker put in it: never one of the shell's own pages.
  if (!page || page->scheme() == "blob") return OriginKind::Remote;
  // The private scheme's base is a constant: its origin is computed once, not on every call.
  static const std::string base = origin_of(kBaseUrl);
  const std::string origin = page->origin(kScheme);
  if (origin == "null") return OriginKind::Remote;
  if (origin == base || (!dev_url.empty() && origin == origin_of(dev_url)))
    return OriginKind::Local;
  return OriginKind::Remote;
}

}  // namespace tovina::content
