/*
 * Parses the address first and joins it to a base only when that fails, so a base never alters an
 * absolute URL.
 */
#include "webview/page_address.h"

#include "content/scheme.h"
#include "platform/url/url.h"

namespace tovina::webview {

std::string resolve_page(std::string_view url, std::string_view dev_url) {
  if (auto absolute = url::parse(url)) return absolute->href();
  // The base supplies the separating slash; without the trimming "/settings.html" would be joined
  // with two.
  std::string_view path = url;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string joined;
  if (!dev_url.empty()) {
    joined = std::string(dev_url);
    if (joined.back() != '/') joined += '/';
  } else {
    joined = std::string(content::kBaseUrl) + "/";
  }
  joined += path;
  auto page = url::parse(joined);
  return page ? page->href() : joined;
}

}  // namespace tovina::webview
