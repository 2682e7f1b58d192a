/*
 * Takes the CFBundleExecutable string out of a property list read whole into memory. Each step
 * that fails ends in an empty result, with no reason given.
 */
#include "update/bundle_info.h"

#include <plist/plist.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace tovina::update {
namespace {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// An Info.plist is a few KiB; anything far larger is not one.
constexpr std::uintmax_t kMaxPlistSize = std::uintmax_t{16} * 1024 * 1024;

}  // namespace

std::optional<std::string> read_bundle_executable(const std::filesystem::path& info_plist) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(info_plist, ec);
  // The size is checked before anything is read, so a huge file is never loaded.
  if (ec || size > kMaxPlistSize) return std::nullopt;
  std::ifstream in(info_plist, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || data.empty()) return std::nullopt;

  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
  // Owns the whole tree from here on; the item and its string belong to the root and are freed
  // with it, which is why the result is a copy.
  const PlistPtr owner(root);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(root, "CFBundleExecutable");
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* value = plist_get_string_ptr(item, &length);
  if (value == nullptr) return std::nullopt;
  return std::string(value, length);
}

}  // namespace tovina::update
