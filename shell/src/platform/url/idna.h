// Characters a host may not hold. Internal to the URL parser.
#pragma once

namespace tovina::url::detail {

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace tovina::url::detail
