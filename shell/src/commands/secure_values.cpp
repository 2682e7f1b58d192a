/*
 * Gets, sets and deletes a token in a credential store, each call going from key check to opening
 * the default collection, searching it and acting on the item found. Store failures travel as
 * text, and one text, "no entry", is singled out by comparison and treated as absence. The
 * overloads without a store build a Secret Service store for the one call and hand over to the
 * overloads that hold the rules.
 */
#include "commands/secure_values.h"

#include "common/text.h"
#include "platform/secret_service/secret_store.h"

namespace tovina::commands {
namespace {

using secret_service::CredentialCollection;
using secret_service::CredentialStore;

// Matches the whole text, so a "no entry" failure with anything added to it would count as a real
// failure.
bool is_no_entry(const std::string& error) {
  return error == secret_service::no_entry_text;
}

}  // namespace

tovina::Result<SecretEntry> secret_entry(std::string_view service, std::string_view key) {
  if (key != "access_token" && key != "refresh_token") {
    return fail("Refusing to access keychain entry '" + std::string(key) + "'");
  }
  return SecretEntry{std::string(service), std::string(key)};
}

tovina::Result<std::optional<std::string>> get_secure_value(CredentialStore& store,
                                                            std::string_view service,
                                                            std::string_view key) {
  SecretEntry entry = TOVINA_TRY(secret_entry(service, key));
  auto collection = store.open_default_collection();
  // Checked by hand rather than with TOVINA_TRY, which would pass "no entry" on as a failure
  // instead of turning it into null.
  if (!collection) {
    if (is_no_entry(collection.error())) return std::nullopt;
    return std::unexpected(std::move(collection).error());
  }
  auto item = (*collection)->find(entry.service, entry.account);
  if (!item) {
    if (is_no_entry(item.error())) return std::nullopt;
    return std::unexpected(std::move(item).error());
  }
  // A search has two ways to find nothing: the "no entry" failure above, and a success that holds
  // no item.
  if (!*item) return std::nullopt;
  auto data = (*collection)->read(**item);
  if (!data) {
    if (is_no_entry(data.error())) return std::nullopt;
    return std::unexpected(std::move(data).error());
  }
  if (!text::is_valid_utf8(*data)) return fail("Data is not UTF-8 encoded");
  return std::move(*data);
}

tovina::Result<void> set_secure_value(CredentialStore& store, std::string_view service,
                                      std::string_view key, std::string_view value) {
  if (value.size() > max_secure_value_bytes) {
    return fail("Value is too large to store (max 8192 bytes)");
  }
  SecretEntry entry = TOVINA_TRY(secret_entry(service, key));
  // Unlike get and delete, a set passes on even "no entry" from opening: without a collection
  // there is nowhere to add the item.
  std::unique_ptr<CredentialCollection> collection = TOVINA_TRY(store.open_default_collection());
  auto item = collection->find(entry.service, entry.account);
  // Only a search that positively found nothing leads to an add: after any other failure an
  // item may well exist, and this store keeps a second item under the same pair rather than
  // refusing it.
  if (!item && !is_no_entry(item.error())) return std::unexpected(std::move(item).error());
  // A failed search that gets this far was "no entry", so it falls through to the add just as an
  // empty result does.
  if (item && *item) return collection->replace(**item, value);
  return collection->add(entry.service, entry.account, value);
}

tovina::Result<void> delete_secure_value(CredentialStore& store, std::string_view service,
                                         std::string_view key) {
  SecretEntry entry = TOVINA_TRY(secret_entry(service, key));
  auto collection = store.open_default_collection();
  if (!collection) {
    if (is_no_entry(collection.error())) return {};
    return std::unexpected(std::move(collection).error());
  }
  auto item = (*collection)->find(entry.service, entry.account);
  if (!item) {
    if (is_no_entry(item.error())) return {};
    return std::unexpected(std::move(item).error());
  }
  if (!*item) return {};
  // A delete that fails is reported: the value is still in the store.
  auto removed = (*collection)->remove(**item);
  // The item can vanish between the search and the removal; it is then gone as asked, which counts
  // as success.
  if (!removed && is_no_entry(removed.error())) return {};
  return removed;
}

tovina::Result<std::optional<std::string>> get_secure_value(std::string_view service,
                                                            std::string_view key) {
  // The store lives for this call only, so no state in it carries over to the next command.
  secret_service::SecretServiceStore store;
  return get_secure_value(store, service, key);
}

tovina::Result<void> set_secure_value(std::string_view service, std::string_view key,
                                      std::string_view value) {
  secret_service::SecretServiceStore store;
  return set_secure_value(store, service, key, value);
}

tovina::Result<void> delete_secure_value(std::string_view service, std::string_view key) {
  secret_service::SecretServiceStore store;
  return delete_secure_value(store, service, key);
}

}  // namespace tovina::commands
