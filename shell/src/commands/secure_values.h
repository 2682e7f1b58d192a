// The secure-value commands: a page keeps an access or refresh token in the user's
// credential store, under the application's service name and one of two fixed keys.
//
// Rules, in the order they are tested: for a set, the value's size (at most
// max_secure_value_bytes bytes); then the key; only then the store. A refused value or key
// never touches the store. One item per key: a set replaces the item's data when the item
// exists and adds an item otherwise. A get or delete of a key with nothing stored is not a
// failure: null, or success.
//
// Failure texts are the store's classified texts (platform/secret_service/credential_store.h)
// and the fixed texts below. The functions without a store argument use the user's Secret
// Service and block until it answers (or until the user answers its unlock prompt): the
// command dispatch runs them on a worker, never on the UI thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/secret_service/credential_store.h"

namespace tovina::commands {

inline constexpr std::size_t max_secure_value_bytes = 8192;

struct SecretEntry {
  std::string service;
  std::string account;
  bool operator==(const SecretEntry&) const = default;
};

// The store entry for a key: "access_token" and "refresh_token" only, compared byte for
// byte; any other key gives "Refusing to access keychain entry '{key}'". Touches nothing.
tovina::Result<SecretEntry> secret_entry(std::string_view service, std::string_view key);

// The stored text, or nullopt when nothing is stored; "Data is not UTF-8 encoded" when the
// item holds bytes that are not UTF-8 (the item is left as it is).
tovina::Result<std::optional<std::string>> get_secure_value(std::string_view service,
                                                            std::string_view key);
tovina::Result<void> set_secure_value(std::string_view service, std::string_view key,
                                      std::string_view value);
tovina::Result<void> delete_secure_value(std::string_view service, std::string_view key);

// The same rules on a given store.
tovina::Result<std::optional<std::string>> get_secure_value(secret_service::CredentialStore& store,
                                                            std::string_view service,
                                                            std::string_view key);
tovina::Result<void> set_secure_value(secret_service::CredentialStore& store,
                                      std::string_view service, std::string_view key,
                                      std::string_view value);
tovina::Result<void> delete_secure_value(secret_service::CredentialStore& store,
                                         std::string_view service, std::string_view key);

}  // namespace tovina::commands
