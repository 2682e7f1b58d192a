// The user's credential store on this system: the Secret Service on the D-Bus session bus,
// reached through libsecret, and within it only the collection the "default" alias names.
//
// Items carry exactly two attributes, `service` and `account`, and the label
// "{service}: {account}" (the store requires one). Secrets are stored as the given bytes,
// content type "text/plain", without terminator or re-encoding.
//
// Failures, classified:
//   - no Secret Service on the bus (or no bus), no default collection, a default collection
//     that is locked and stays locked after the unlock request -> no_access_text;
//   - anything else the service or the bus reports -> platform_failure_text.
// The slot is the service's message, or "error code {}" when it sent none.
//
// Each open_default_collection() asks the service afresh (its own proxy and transfer
// session); nothing is kept between commands. Calls are synchronous D-Bus round trips, safe on
// any thread (each runs its own main context and dispatches none of the caller's sources);
// since they last as long as the daemon takes, and unlocking may show the desktop's unlock
// prompt and then waits for the user's answer, callers keep them off the UI thread.
#pragma once

#include "platform/secret_service/credential_store.h"

namespace tovina::secret_service {

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialCollection>> open_default_collection() override;
};

}  // namespace tovina::secret_service
