// The private URL scheme on which the shell serves its embedded files to its own web views.
#pragma once

#include <string_view>

namespace tovina::content {

inline constexpr std::string_view kScheme = "tovina";
// Every embedded file lives under this address; index.html is kBaseUrl + "/index.html".
inline constexpr std::string_view kBaseUrl = "tovina://localhost";

}  // namespace tovina::content
