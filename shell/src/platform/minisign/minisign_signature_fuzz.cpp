// The signature file parser on arbitrary text; whatever parses is also run through verify
// against a fixed key and message, which must never accept it.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/minisign/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto sig = tovina::minisign::parse_signature(text);
  if (!sig) {
    if (sig.error() != "Invalid encoding in minisign data" &&
        sig.error() != "This signature algorithm is not supported by this implementation") {
      std::abort();
    }
    return 0;
  }
  if (sig->trusted_comment.find('\n') != std::string::npos) std::abort();
  // An all-zero key is of small order; libsodium refuses it, so nothing may verify.
  tovina::minisign::PublicKey key;
  key.algorithm = {'E', 'd'};
  key.key_id = sig->key_id;
  const std::array<std::uint8_t, 3> message{1, 2, 3};
  if (tovina::minisign::verify(key, *sig, message)) std::abort();
  return 0;
}
