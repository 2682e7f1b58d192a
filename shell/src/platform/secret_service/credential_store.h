// The operations the secure-value commands need of the user's credential store, as a plain
// interface so the command rules run against a real store or an in-memory one alike.
//
// Every failure is one of the store's classified texts (see below); "nothing stored" is not a
// failure but an empty optional from find(). Objects are used from one thread at a time;
// calls block until the store answers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tovina::secret_service {

inline constexpr std::string_view no_entry_text = "No matching entry found in secure storage";

// The store cannot be reached at all: no service, no default collection, or one that is
// locked and cannot be unlocked.
std::string no_access_text(std::string_view detail);
// Any other failure the store reports.
std::string platform_failure_text(std::string_view detail);
// The slot of the two texts above: the store's message, or "error code {code}" when it gave
// none.
std::string failure_detail(std::string_view message, long code);

// The user's default collection, opened (and unlocked) for the duration of one command.
// Item ids are opaque and valid only for the collection object that returned them.
class CredentialCollection {
 public:
  virtual ~CredentialCollection() = default;

  // The item whose `service` and `account` attributes are exactly these, looked for in this
  // collection only; empty when there is none.
  virtual Result<std::optional<std::string>> find(std::string_view service,
                                                  std::string_view account) = 0;
  // The item's secret, byte for byte.
  virtual Result<std::string> read(const std::string& item) = 0;
  // Replaces the item's secret; its attributes and label stay as they are.
  virtual Result<void> replace(const std::string& item, std::string_view data) = 0;
  // A new item with exactly these attributes and secret.
  virtual Result<void> add(std::string_view service, std::string_view account,
                           std::string_view data) = 0;
  virtual Result<void> remove(const std::string& item) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Fails with the no-access text when the store or its default collection is unreachable.
  virtual Result<std::unique_ptr<CredentialCollection>> open_default_collection() = 0;
};

}  // namespace tovina::secret_service
