// libFuzzer target: the release manifest reader over arbitrary bytes. Beyond not crashing,
// an accepted manifest must keep its promises: a version that reads back the same, and a
// package entry (or the fallback text) for this build's platform keys.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "update/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = tovina::update::read_release_manifest(text);
  if (!m) {
    if (m.error().empty()) std::abort();
    return 0;
  }
  auto again = tovina::semver::parse(m->version.to_string());
  if (!again || !(*again == m->version)) std::abort();
  if (!m->platforms && (!m->url || !m->signature)) std::abort();
  static const std::vector<std::string> keys = {"linux-x86_64-app", "linux-x86_64"};
  auto entry = m->entry_for(keys);
  if (!entry && !m->platforms) std::abort();
  if (entry && entry->url.href().empty()) std::abort();
  return 0;
}
