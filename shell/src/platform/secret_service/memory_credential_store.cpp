/*
 * Implements the credential interface over an ordered map from numeric id to item. Collections
 * hold no items themselves: each refers back to the store that opened it, so changes made through
 * one are visible through another and outlast it. Every collection call first counts itself, then
 * returns its planned failure if one is set, and only then touches the items.
 */
#include "platform/secret_service/memory_credential_store.h"

namespace tovina::secret_service {

class MemoryCollection final : public CredentialCollection {
 public:
  explicit MemoryCollection(MemoryCredentialStore& store) : store_(store) {}

  Result<std::optional<std::string>> find(std::string_view service,
                                          std::string_view account) override {
    ++store_.operations_;
    if (store_.failures.find) return fail(*store_.failures.find);
    // Ids ascend, so the oldest of several equal pairs wins: with ids 1 and 2 both matching, "1"
    // is returned.
    for (const auto& [id, item] : store_.items_) {
      if (item.service == service && item.account == account) return std::to_string(id);
    }
    return std::nullopt;
  }

  Result<std::string> read(const std::string& item) override {
    ++store_.operations_;
    if (store_.failures.read) return fail(*store_.failures.read);
    // Has to come before the conversion and at(), which would throw on a malformed or unknown id.
    TOVINA_TRY(lookup(item));
    return store_.items_.at(std::stol(item)).data;
  }

  Result<void> replace(const std::string& item, std::string_view data) override {
    ++store_.operations_;
    if (store_.failures.replace) return fail(*store_.failures.replace);
    TOVINA_TRY(lookup(item));
    store_.items_.at(std::stol(item)).data = std::string(data);
    return {};
  }

  Result<void> add(std::string_view service, std::string_view account,
                   std::string_view data) override {
    ++store_.operations_;
    if (store_.failures.add) return fail(*store_.failures.add);
    // Does not look for an existing pair: adding one twice leaves two items, and find() returns
    // the older.
    store_.plant(std::string(service), std::string(account), std::string(data));
    return {};
  }

  Result<void> remove(const std::string& item) override {
    ++store_.operations_;
    if (store_.failures.remove) return fail(*store_.failures.remove);
    TOVINA_TRY(lookup(item));
    // Ids are not reused, so an id kept after this fails in lookup() rather than reaching a newer
    // item.
    store_.items_.erase(std::stol(item));
    return {};
  }

 private:
  // An id this store never gave out, or of an item removed since, is a caller's mistake;
  // it fails like a store would for an object that no longer exists.
  Result<bool> lookup(const std::string& item) const {
    char* end = nullptr;
    long id = std::strtol(item.c_str(), &end, 10);
    // "7x" stops at the x and is refused. A number too large for long is clamped by strtol and is
    // not found in the map, so std::stol in the callers does not overflow.
    if (item.empty() || *end != '\0' || !store_.items_.contains(id)) {
      return fail(platform_failure_text("No such item " + item));
    }
    return true;
  }

  MemoryCredentialStore& store_;
};

Result<std::unique_ptr<CredentialCollection>> MemoryCredentialStore::open_default_collection() {
  // Counted before the failure check, so a refused open still shows in operations().
  ++operations_;
  if (failures.open) return fail(*failures.open);
  return std::make_unique<MemoryCollection>(*this);
}

// Neither counts as an operation nor consults `failures`; add() does both before calling it.
std::string MemoryCredentialStore::plant(std::string service, std::string account,
                                         std::string data) {
  long id = next_id_++;
  items_.emplace(id, Item{std::move(service), std::move(account), std::move(data)});
  return std::to_string(id);
}

std::vector<MemoryCredentialStore::Item> MemoryCredentialStore::items() const {
  std::vector<Item> all;
  all.reserve(items_.size());
  // Id order is insertion order, and replace() edits in place, so a changed item keeps its
  // position.
  for (const auto& [id, item] : items_) all.push_back(item);
  return all;
}

}  // namespace tovina::secret_service
