// Answers requests on the private scheme from an embedded file table: maps the request's
// address to a file, falling back to the settings page for any path that names no file,
// and names the MIME type. No content security policy is ever sent.
//
// Threads: every function here is pure over its immutable arguments; call them from any
// worker thread, concurrently.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "content/asset_table.h"
#include "content/scheme.h"

namespace tovina::content {

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;
};

// The file path a request address asks for: query and fragment cut off, the base address
// stripped (any other address gives an empty path), one trailing "/" removed, percent-decoded
// (invalid UTF-8 becomes U+FFFD), then "index.html" when empty, else without its leading "/".
std::string request_path(std::string_view uri);

// The bytes and MIME type for a path: tries the path, path + ".html", path + "/index.html"
// and "index.html", in that order. Fails with "asset not found: {path}" when all miss.
tovina::Result<std::pair<std::vector<std::uint8_t>, std::string>> get_file(const AssetTable& table,
                                                                           std::string_view path);

// The MIME type for a request path and the bytes served for it: the extension table first,
// then the content sniffer, then the fallbacks for ico, mp4, rtf, bin and everything else.
std::string mime_type(std::string_view path, std::span<const std::uint8_t> bytes);

// The whole answer to one request on the private scheme. window_origin is the origin of the
// asking web view's first page (origin_of in scheme.h).
Response serve(const AssetTable& table, std::string_view uri, std::string_view window_origin);

}  // namespace tovina::content
