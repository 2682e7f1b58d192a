// Acceptance of a downloaded update package: its minisign signature against the public key built
// into the shell, then the version named in the signed trusted comment against the version the
// update endpoint announced.
//
// Pure function over its arguments: safe from any thread (the update task calls it on a worker).
// Reads the package in place; keeps nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace tovina::update {

// pubkey_base64: the manifest's pubkey (Base64 of a minisign public key file);
// signature_base64: the release manifest's signature text (Base64 of a minisign signature file);
// announced_version: the release version the endpoint announced.
//
// Fails with the first fault, in this order: the Base64 decoder's text for the key; "The
// signature {} could not be decoded, ..." when the decoded key is not UTF-8; the minisign key
// file texts; the same two for the signature text; the minisign signature file texts; the
// verification texts (algorithm, key id, "The signature verification failed"); then the signed
// version texts.
tovina::Result<void> verify_package(std::string_view pubkey_base64,
                                    std::string_view signature_base64,
                                    std::span<const std::uint8_t> package,
                                    std::string_view announced_version,
                                    bool require_signed_version);

}  // namespace tovina::update
