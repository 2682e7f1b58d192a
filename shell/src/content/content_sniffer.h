// Names a MIME type from a file's leading bytes, by a fixed table of signatures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovina::content {

// The type of a recognised signature (HTML text, XML, PDF, PNG, JPEG, GIF, WebP, BMP, ICO,
// ZIP, gzip, MP4, ...); "text/plain" for bytes that hold no binary control bytes (empty
// input included); nullopt for anything else.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

}  // namespace tovina::content
