// Domain to ASCII's parts and the characters a host may not hold. Internal to the URL parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tovina::url::detail {

// UTS #46 ToASCII with the URL host parser's options, without the forbidden-code-point test.
// Names longer than `piece_size` bytes are converted some whole labels at a time (0: never);
// the outcome is meant to be the same for every piece size. Fails with "invalid international
// domain name".
tovina::Result<std::string> uts46_to_ascii(std::string_view domain, bool be_strict,
                                           std::size_t piece_size);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace tovina::url::detail
