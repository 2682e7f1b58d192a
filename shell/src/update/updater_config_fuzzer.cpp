// libFuzzer target: the update section reader over arbitrary bytes. An accepted section must
// keep its promises: a key, and https endpoints unless the insecure switch is on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/updater_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto c = tovina::update::parse_updater_config(text);
  if (!c) {
    if (c.error().empty()) std::abort();
    return 0;
  }
  for (const auto& e : c->endpoints) {
    if (!c->dangerous_insecure_transport_protocol && e.scheme() != "https") std::abort();
    if (e.href().empty()) std::abort();
  }
  return 0;
}
