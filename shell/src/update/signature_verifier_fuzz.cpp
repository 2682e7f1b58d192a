// The whole package check with an arbitrary signature text and announced version against a
// fixed key: no crash, and no forged input is ever accepted.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/signature_verifier.h"

namespace {
// A minisign public key file ("Ed", key id, 32 key bytes), Base64-encoded; its secret half is
// not known to the fuzzer, so no input may pass.
constexpr std::string_view kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTJBMDMzRTg4MDFCMURFQwpSV1RzSFJ1QTZE"
    "T2c0b0Y4dGYrR1hXejlRckNWa01IZFErTFQ5YkpXd3pEU3NPbGZBT0gvczdYSQo=";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // First line: the announced version; the rest: the signature text.
  const std::size_t nl = input.find('\n');
  const std::string_view version = nl == std::string_view::npos ? "" : input.substr(0, nl);
  const std::string_view signature = nl == std::string_view::npos ? input : input.substr(nl + 1);
  const std::uint8_t package[] = {'t', 'o', 'v', 'i', 'n', 'a'};
  if (tovina::update::verify_package(kPubkey, signature, package, version, size % 2 == 0)) {
    std::abort();
  }
  return 0;
}
