// The public key file parser on arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/minisign/minisign.h"

// Two outcomes pass: a parsed key, or one of the two known error texts. Another message aborts, so
// a reworded error in the parser stops the run too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = tovina::minisign::parse_public_key(text);
  if (!key && key.error() != "Invalid encoding in minisign data" &&
      key.error() != "This signature algorithm is not supported by this implementation") {
    std::abort();
  }
  return 0;
}
