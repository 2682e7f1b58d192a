// The Secret Service store against a real gnome-keyring in a private session (each case runs
// under tests/keyring/run-with-keyring.sh). What the store wrote is read back with
// secret-tool, a separate client.
#include "platform/secret_service/secret_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/secret_service/testing/keyring_client.h"

namespace tovina::secret_service {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace kc = testing;

constexpr std::string_view service = "com.tovina.desktop";
// Written out in full, so the tests compare the user-visible wording itself and tell the two
// failure classes apart by it.
const std::string no_access_prefix = "Couldn't access platform secure storage: ";
const std::string platform_prefix = "Platform secure storage failure: ";

// gnome-keyring reports its generic schema for an item that has none once it has re-read its
// keyring file, which it does at a time of its choosing; that attribute is not the client's.
std::map<std::string, std::string> without_generic_schema(std::map<std::string, std::string> a) {
  // Only the generic value is dropped. An "xdg:schema" with another value stays in the map and
  // makes an exact comparison fail.
  if (auto it = a.find("xdg:schema");
      it != a.end() && it->second == "org.freedesktop.Secret.Generic") {
    a.erase(it);
  }
  return a;
}

// The store is a local that is gone on return; the collection keeps working because it owns its
// service and collection proxies. A failed open is recorded here and yields null, so callers
// assert on the pointer before using it.
std::unique_ptr<CredentialCollection> open_default() {
  SecretServiceStore store;
  auto collection = store.open_default_collection();
  EXPECT_TRUE(collection.has_value()) << collection.error();
  return collection ? std::move(*collection) : nullptr;
}

TEST(SecretServiceStore, AddedItemCarriesTheTwoAttributesAndTheLabelOnly) {
  auto collection = open_default();
  ASSERT_TRUE(collection);
  ASSERT_TRUE(collection->add(service, "access_token", "token-1"));

  auto items = kc::items_with_service(service);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  const kc::ItemView& item = items->front();
  EXPECT_EQ(item.label, "com.tovina.desktop: access_token");
  // Comparing the whole map, rather than looking up two keys, is what catches an extra attribute
  // on the item.
  EXPECT_EQ(without_generic_schema(item.attributes),
            (std::map<std::string, std::string>{{"account", "access_token"},
                                                {"service", "com.tovina.desktop"}}));
  EXPECT_EQ(item.content_type, "text/plain");
  auto default_path = kc::default_collection_path();
  ASSERT_TRUE(default_path) << default_path.error();
  // The slash keeps a sibling collection whose path merely begins with the same text from
  // matching.
  EXPECT_THAT(item.path, StartsWith(*default_path + "/"));
  EXPECT_EQ(kc::stored_value(service, "access_token"), std::optional<std::string>("token-1"));
}

TEST(SecretServiceStore, SecretsAreStoredAsTheirExactBytes) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The embedded_nul case gives its length of 3 explicitly; built from the bare literal, the
  // string would end at the NUL and hold just "a".
  const Case cases[] = {
      {"empty", ""},
      {"ascii", "abc"},
      {"trailing_newline", "abc\n"},
      {"embedded_nul", std::string("a\0b", 3)},
      {"not_utf8", "\xff\xfe\x80"},
      {"two_byte_characters", "\xc3\xa9\xc3\xa9"},
      {"large", std::string(8192, 'x')},
  };
  auto collection = open_default();
  ASSERT_TRUE(collection);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Items of earlier cases stay in the collection, and add creates a new item each time. A
    // service name per case keeps find and the outside client from meeting another case's bytes.
    std::string case_service = "test.bytes." + std::string(c.name);
    ASSERT_TRUE(collection->add(case_service, "access_token", c.bytes));
    auto id = collection->find(case_service, "access_token");
    // Two layers: the result says whether the search worked, the optional inside whether anything
    // matched. Finding nothing is a success that holds no id.
    ASSERT_TRUE(id && *id) << (id ? "not found" : id.error());
    EXPECT_EQ(collection->read(**id), c.bytes);
    EXPECT_EQ(kc::stored_value(case_service, "access_token"), std::optional<std::string>(c.bytes));

    // And the same through a replace of an existing item.
    ASSERT_TRUE(collection->replace(**id, "other"));
    // The item already held these bytes after the add. Going through "other" first means a replace
    // that changed nothing would be noticed.
    ASSERT_TRUE(collection->replace(**id, c.bytes));
    EXPECT_EQ(kc::stored_value(case_service, "access_token"), std::optional<std::string>(c.bytes));
  }
}

TEST(SecretServiceStore, FindMatchesServiceAndAccountExactly) {
  // Written by another client, which adds its own schema attribute: still the same pair.
  ASSERT_TRUE(kc::store_with_tool(service, "access_token", "from-tool"));
  auto collection = open_default();
  ASSERT_TRUE(collection);

  auto found = collection->find(service, "access_token");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(collection->read(**found), "from-tool");

  // Near misses of the stored pair: another account, a change of case, a trailing space, a prefix
  // of the account, and a longer and a shorter service name. Each differs in one half of the pair
  // only.
  const std::pair<std::string_view, std::string_view> others[] = {
      {service, "refresh_token"},
      {service, "Access_token"},
      {service, "access_token "},
      {service, "access"},
      {"com.tovina.desktop.x", "access_token"},
      {"com.tovina", "access_token"},
  };
  for (const auto& [other_service, account] : others) {
    SCOPED_TRACE(std::string(other_service) + "/" + std::string(account));
    auto none = collection->find(other_service, account);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
  }
}

TEST(SecretServiceStore, LooksAndAddsInTheDefaultCollectionOnly) {
  // The last argument puts this item in the "session" collection, so the same pair exists on the
  // service but outside the default collection.
  ASSERT_TRUE(kc::store_with_tool(service, "access_token", "in-session", "session"));
  auto collection = open_default();
  ASSERT_TRUE(collection);

  auto found = collection->find(service, "access_token");
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(*found);

  ASSERT_TRUE(collection->add(service, "access_token", "in-default"));
  // Two items show that the add created its own and did not overwrite the one in the session
  // collection.
  EXPECT_EQ(kc::count_with_tool({{"service", std::string(service)}}), 2);
  auto items = kc::items_with_service(service);
  ASSERT_TRUE(items) << items.error();
  auto default_path = kc::default_collection_path();
  ASSERT_TRUE(default_path);
  int in_default = 0;
  // The comparison adds 1 for a path below the default collection and 0 otherwise, so of the two
  // items exactly one must lie there.
  for (const auto& item : *items) in_default += item.path.starts_with(*default_path + "/");
  EXPECT_EQ(in_default, 1);
}

TEST(SecretServiceStore, ReplaceKeepsLabelAndAttributesOfTheItem) {
  ASSERT_TRUE(kc::store_with_tool(service, "access_token", "old"));
  // Snapshot of an item the tool wrote, whose label and attributes are the tool's own; a replace
  // that rebuilt the item in this store's form would differ from it.
  auto before = kc::items_with_service(service);
  ASSERT_TRUE(before && before->size() == 1u);

  auto collection = open_default();
  ASSERT_TRUE(collection);
  auto found = collection->find(service, "access_token");
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(collection->replace(**found, "new"));

  auto after = kc::items_with_service(service);
  ASSERT_TRUE(after && after->size() == 1u);
  EXPECT_EQ(after->front().label, before->front().label);
  // Both sides are normalised because the keyring may start reporting its generic schema between
  // the two snapshots.
  EXPECT_EQ(without_generic_schema(after->front().attributes),
            without_generic_schema(before->front().attributes));
  // An unchanged object path shows that the secret was set on the existing item, not that the item
  // was deleted and created anew.
  EXPECT_EQ(after->front().path, before->front().path);
  EXPECT_EQ(kc::stored_value(service, "access_token"), std::optional<std::string>("new"));
}

TEST(SecretServiceStore, RemoveDeletesThatItemOnly) {
  ASSERT_TRUE(kc::store_with_tool(service, "access_token", "a"));
  ASSERT_TRUE(kc::store_with_tool(service, "refresh_token", "r"));
  auto collection = open_default();
  ASSERT_TRUE(collection);
  auto found = collection->find(service, "access_token");
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(collection->remove(**found));

  EXPECT_EQ(kc::stored_value(service, "access_token"), std::optional<std::string>());
  // The second item shares the service and differs in account alone, so a removal by service would
  // take it as well.
  EXPECT_EQ(kc::stored_value(service, "refresh_token"), std::optional<std::string>("r"));
  // find searches the service on every call and does not answer from the items the collection
  // remembers, so this reflects the keyring's state after the removal.
  auto again = collection->find(service, "access_token");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST(SecretServiceStore, LockedDefaultCollectionIsNoAccessAndStaysUntouched) {
  ASSERT_TRUE(kc::store_with_tool(service, "access_token", "kept"));
  ASSERT_TRUE(kc::lock_default_collection());

  // Unlocking needs the user; the session has no prompter, so the request is dismissed.
  SecretServiceStore store;
  auto collection = store.open_default_collection();
  ASSERT_FALSE(collection);
  // The full text pins down the branch taken: the unlock request came back with nothing unlocked
  // and no error. An unlock that reported an error would carry that error's detail instead.
  EXPECT_EQ(collection.error(),
            no_access_prefix + "The default collection is locked and was not unlocked");
  EXPECT_EQ(kc::default_collection_locked(), true);

  // The keyring has to be open again before the outside client can read the value back.
  ASSERT_TRUE(kc::unlock_default_collection());
  EXPECT_EQ(kc::stored_value(service, "access_token"), std::optional<std::string>("kept"));
  EXPECT_EQ(kc::count_with_tool({{"service", std::string(service)}}), 1);
  // The same store object opens now, since a failed open leaves no state behind in it.
  EXPECT_TRUE(store.open_default_collection());
}

TEST(SecretServiceStore, CollectionLockedWhileOpenFailsItsOperations) {
  ASSERT_TRUE(kc::store_with_tool(service, "access_token", "kept"));
  auto collection = open_default();
  ASSERT_TRUE(collection);
  auto found = collection->find(service, "access_token");
  ASSERT_TRUE(found && *found);
  // Locked only after the open and the find: open_default_collection checks the lock once, so the
  // operations below reach the service with a valid id and must classify its refusal themselves.
  ASSERT_TRUE(kc::lock_default_collection());

  auto data = collection->read(**found);
  ASSERT_FALSE(data);
  // A locked collection is reported as no access also when a single operation meets it, not as a
  // general platform failure; classified makes that choice from the error's domain and code.
  EXPECT_THAT(data.error(), StartsWith(no_access_prefix));
  auto replaced = collection->replace(**found, "changed");
  ASSERT_FALSE(replaced);
  EXPECT_THAT(replaced.error(), StartsWith(no_access_prefix));

  ASSERT_TRUE(kc::unlock_default_collection());
  // The old value shows that the refused replace wrote nothing.
  EXPECT_EQ(kc::stored_value(service, "access_token"), std::optional<std::string>("kept"));
}

TEST(SecretServiceStore, NoDefaultCollectionIsNoAccess) {
  // Safe for the other cases because each one runs in a keyring session of its own.
  ASSERT_TRUE(kc::delete_default_collection());
  SecretServiceStore store;
  auto collection = store.open_default_collection();
  ASSERT_FALSE(collection);
  // This text belongs to the branch where the alias lookup gives neither a collection nor an
  // error. A reported "no such object" error would put its own detail after the prefix.
  EXPECT_EQ(collection.error(), no_access_prefix + "No default collection exists");
}

TEST(SecretServiceStore, AttributesThatCannotTravelAsTextAreRefused) {
  auto collection = open_default();
  ASSERT_TRUE(collection);
  // The length of 12 covers "access", the NUL and "token" (6 + 1 + 5); without it the string would
  // end at the NUL and be a valid account. The second value ends in a byte that UTF-8 never uses.
  const std::string bad[] = {std::string("access\0token", 12), "access\xff"};
  for (const auto& account : bad) {
    auto added = collection->add(service, account, "v");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), platform_prefix + "Attribute values must be UTF-8 text without NUL");
    // find applies the same check before it searches, so a bad account is a failure here and not
    // an empty result.
    auto found = collection->find(service, account);
    ASSERT_FALSE(found);
  }
  // The check comes before any call to the service, so neither attempt may leave an item, not even
  // under a shortened account name.
  EXPECT_EQ(kc::count_with_tool({{"service", std::string(service)}}), 0);
}

TEST(SecretServiceStore, UnknownItemIdIsAFailure) {
  auto collection = open_default();
  ASSERT_TRUE(collection);
  // Shaped like a real object path, but this collection's find never returned it. lookup knows
  // only ids handed out by the same collection object, so it fails without asking the service.
  auto data = collection->read("/org/freedesktop/secrets/collection/login/999");
  ASSERT_FALSE(data);
  EXPECT_THAT(data.error(), StartsWith(platform_prefix));
}

}  // namespace
}  // namespace tovina::secret_service
