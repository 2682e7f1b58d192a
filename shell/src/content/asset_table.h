// The embedded file table: the settings page's files, Brotli-compressed, keyed by their path
// inside the front-end folder with a leading "/" ("/index.html"). Keys are case-sensitive.
//
// Threads: a table is immutable after construction, so every const member is safe to call
// from any number of threads at once. embedded() builds its table on first use, thread-safely.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tovina::content {

class AssetTable {
 public:
  struct Entry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
  };

  // Copies the entry list, not the bytes: keys and data must outlive the table. When a key
  // occurs twice, the first entry wins.
  explicit AssetTable(std::span<const Entry> entries);

  // The table compiled into the shell, alive until the process ends.
  static const AssetTable& embedded();

  // The file's bytes, decompressed afresh on every call; nullopt when the key is absent or
  // its data is not a complete, valid Brotli stream.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // Every key, in the order the entries were given.
  std::vector<std::string_view> keys() const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace tovina::content
