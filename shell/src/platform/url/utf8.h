// UTF-8 helpers of the URL parser. Internal.
#pragma once

#include <string>
#include <string_view>

namespace tovina::url::detail {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one per maximal subpart, as
// the Encoding Standard's UTF-8 decoder does it. Valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

bool is_ascii(std::string_view text);

}  // namespace tovina::url::detail
