#include "update/downloader.h"

#include <algorithm>

#include "update/signature_verifier.h"

namespace tovina::update {

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<std::vector<std::uint8_t>> download(const AvailableUpdate& update,
                                           const ChunkCallback& on_chunk,
                                           const DownloadFinishedCallback& on_finished) {
  auto headers = update.headers;
  if (!http::find_header(headers, "Accept")) {
    headers.push_back({"Accept", "application/octet-stream"});
  }
  std::vector<std::uint8_t> package;
  std::optional<std::uint64_t> total;
  auto head = http::get_streaming(
      {update.download_url.href(), std::move(headers)}, update.http_options(),
      [&](const http::ResponseHead& h) {
        if (h.status < 200 || h.status > 299) return false;
        if (const auto* length = h.header("Content-Length")) {
          total = parse_content_length(length->value);
        }
        // A larger announced body is refused by the transfer's limit before it is read.
        if (total && *total <= update.max_package_bytes) {
          package.reserve(static_cast<std::size_t>(*total));
        }
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (on_chunk) on_chunk(chunk.size(), total);
        // The transfer's limit keeps the size within the cap. Growth doubles, but once a
        // doubling would pass half the cap it goes to the cap at once: an unannounced body
        // then never holds two large buffers whose sum passes the cap.
        const std::size_t needed = package.size() + chunk.size();
        if (needed > package.capacity()) {
          const auto cap = static_cast<std::size_t>(update.max_package_bytes);
          std::size_t grown = std::max(needed, package.capacity() * 2);
          if (grown > cap / 2) grown = std::max(needed, cap);
          package.reserve(grown);
        }
        package.insert(package.end(), chunk.begin(), chunk.end());
      });
  if (!head) return std::unexpected(std::move(head).error());
  if (head->status < 200 || head->status > 299) {
    // The status's own phrase, not whatever text the server put on its status line; a status
    // without a standard phrase keeps the server's.
    std::string reason(http::standard_reason(head->status));
    if (reason.empty()) reason = head->reason;
    std::string status = std::to_string(head->status);
    if (!reason.empty()) status += " " + reason;
    return fail("`Download request failed with status: " + status + "`");
  }
  if (on_finished) on_finished();
  TOVINA_TRY(verify_package(update.pubkey, update.signature, package, update.version,
                            update.require_signed_version));
  return package;
}

}  // namespace tovina::update
