/*
 * Names the site of a web document whose origin differs from the home's.
 */
#include "browser/page_origin_label.h"

#include "platform/url/url.h"

namespace tovina::webview {

std::optional<PageOriginLabel> page_origin_label(std::string_view document_url,
                                                 std::string_view home_url) {
  auto document = url::parse(document_url);
  if (!document || (document->scheme() != "http" && document->scheme() != "https"))
    return std::nullopt;
  auto home = url::parse(home_url);
  // A home that does not parse matches nothing, so the document still gets its label.
  if (home && home->origin() == document->origin()) return std::nullopt;
  // The host alone leaves out any user information written before "@".
  std::string site = document->host().value_or("");
  if (site.empty()) return std::nullopt;
  if (auto port = document->port()) {
    site += ':';
    site += std::to_string(*port);
  }
  return PageOriginLabel{std::move(site), document->scheme() == "https"};
}

}  // namespace tovina::webview
