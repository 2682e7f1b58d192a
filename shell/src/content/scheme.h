// The private URL scheme on which the shell serves its embedded files to its own web views,
// and which documents count as the shell's own.
//
// Threads: constants and pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovina::content {

inline constexpr std::string_view kScheme = "tovina";
// Every embedded file lives under this address; index.html is kBaseUrl + "/index.html".
inline constexpr std::string_view kBaseUrl = "tovina://localhost";

// The origin of `url` as the shell's web views give it (url::Url::origin, with the private
// scheme's pages having the origin of their host): "scheme://host[:port]", or "null" for an
// opaque origin and for text that is no URL.
std::string origin_of(std::string_view url);

enum class OriginKind { Local, Remote };

// Local when the document's origin (origin_of) is that of kBaseUrl or, when `dev_url` is not
// empty (a development build's server), that of `dev_url`; otherwise, and for a blob: document
// or a URL that does not parse, remote. Origins are compared whole, never by prefix, so
// "tovina://localhost.evil.com/" is remote.
OriginKind origin_kind(std::string_view document_url, std::string_view dev_url);

}  // namespace tovina::content
