// A credential store held in memory, for tests of the rules built on CredentialStore.
//
// Behaves like a store with one default collection. A test can plant items as another
// program would, make any operation fail with a given text, and count operations to prove
// that a refused command never touched the store. Not thread-safe; the collections it
// opens refer to it and must not outlive it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/secret_service/credential_store.h"

namespace tovina::secret_service {

class MemoryCredentialStore final : public CredentialStore {
 public:
  struct Item {
    std::string service;
    std::string account;
    std::string data;
    bool operator==(const Item&) const = default;
  };

  // When set, the operation fails with this text (and changes nothing).
  struct Failures {
    std::optional<std::string> open{}, find{}, read{}, replace{}, add{}, remove{};
  };

  Result<std::unique_ptr<CredentialCollection>> open_default_collection() override;

  // Adds an item without going through a collection, as another client would; returns its id.
  std::string plant(std::string service, std::string account, std::string data);
  // Every item, in the order they were added.
  std::vector<Item> items() const;
  // How many operations (open included) were asked of the store.
  int operations() const { return operations_; }

  Failures failures;

 private:
  friend class MemoryCollection;
  std::map<long, Item> items_;
  long next_id_ = 1;
  int operations_ = 0;
};

}  // namespace tovina::secret_service
