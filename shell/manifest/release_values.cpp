/*
 * Defines the updater's endpoint and public key from macros the build sets.
 */
#include "manifest/build_values.h"

namespace tovina::manifest::build_values {

const char* const kUpdateEndpoint = TOVINA_BUILD_UPDATE_ENDPOINT;
const char* const kUpdatePubkey = TOVINA_BUILD_UPDATE_PUBKEY;

}  // namespace tovina::manifest::build_values
