// The origin a web view's embedded-file responses name in Access-Control-Allow-Origin.
#pragma once

#include <string>
#include <string_view>

namespace tovina::content {

// "scheme://host[:port]" of the web view's first page, scheme and host in lower case, the
// port only when the address names one other than its scheme's default; "null" for data:
// addresses and for any address without a host. Never fails.
std::string window_origin(std::string_view first_page_url);

}  // namespace tovina::content
