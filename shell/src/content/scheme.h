// The private URL scheme on which the shell serves its embedded files to its own web views,
// and which documents count as the shell's own.
//
// Threads: constants and pure functions, any thread.
#pragma once

#include <string_view>

namespace tovina::content {

inline constexpr std::string_view kScheme = "tovina";
// Every embedded file lives under this address; index.html is kBaseUrl + "/index.html".
inline constexpr std::string_view kBaseUrl = "tovina://localhost";

enum class OriginKind { Local, Remote };

// Local when the document's parsed scheme, host and port equal those of kBaseUrl or, when
// `dev_url` is not empty (a development build's server), of `dev_url`; otherwise, and for a URL
// that does not parse, remote. The parsed parts are compared exactly, never by prefix, so
// "tovina://localhost.evil.com/" is remote.
OriginKind origin_kind(std::string_view document_url, std::string_view dev_url);

}  // namespace tovina::content
