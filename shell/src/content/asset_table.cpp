/*
 * Looks up embedded files by key and unpacks them on demand. The table holds only views of keys
 * and compressed bytes, so get() scans the entries in order and hands the matching data to
 * decompress(), which drives a streaming Brotli decoder until the stream ends or fails. Nothing
 * unpacked is kept between calls.
 */
#include "content/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace tovina::content {

// Defined in the source generated at build time from the front-end folder.
std::span<const AssetTable::Entry> embedded_entries();

namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  while (true) {
    // With no output space offered, the decoder keeps what it produces in its own buffer, so the
    // unpacked size need not be known beforehand.
    std::size_t available_out = 0;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, nullptr, nullptr);
    std::size_t chunk = 0;
    // The bytes belong to the decoder, so they are copied before the next call can reuse its
    // buffer.
    if (const std::uint8_t* produced = BrotliDecoderTakeOutput(state.get(), &chunk); chunk > 0) {
      out.insert(out.end(), produced, produced + chunk);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what was stored.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: the whole stream is given
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

AssetTable::AssetTable(std::span<const Entry> entries) : entries_(entries.begin(), entries.end()) {}

const AssetTable& AssetTable::embedded() {
  static const AssetTable table(embedded_entries());
  return table;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  for (const Entry& entry : entries_) {
    // The first match decides: if its data fails to unpack, a later duplicate is not tried.
    if (entry.key == key) return decompress(entry.compressed);
  }
  return std::nullopt;
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(entries_.size());
  // The views point at the entries' key storage, and a duplicated key is listed twice.
  for (const Entry& entry : entries_) keys.push_back(entry.key);
  return keys;
}

}  // namespace tovina::content
