// Strict and forgiving decoders on arbitrary bytes: no crash, and the invariants that tie them
// together hold (strict text is canonical, and forgiving agrees with strict where strict accepts).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base64/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto strict = tovina::base64::decode(text);
  const auto forgiving = tovina::base64::decode_forgiving(text);
  if (strict) {
    if (tovina::base64::encode(*strict) != text) std::abort();
    if (!forgiving || *forgiving != *strict) std::abort();
  }
  if (forgiving) {
    const auto again = tovina::base64::decode(tovina::base64::encode(*forgiving));
    if (!again || *again != *forgiving) std::abort();
  }
  return 0;
}
