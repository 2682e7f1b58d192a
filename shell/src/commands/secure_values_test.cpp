// The secure-value rules, first on the in-memory store (order of the tests, texts, what the
// store is asked), then on a real gnome-keyring in a private session, read back with
// secret-tool. Every case runs under tests/keyring/run-with-keyring.sh.
#include "commands/secure_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/secret_service/memory_credential_store.h"
#include "platform/secret_service/secret_store.h"
#include "platform/secret_service/testing/keyring_client.h"

namespace tovina::commands {
namespace {

using secret_service::MemoryCredentialStore;
using Item = MemoryCredentialStore::Item;
using ::testing::ElementsAre;
namespace kc = secret_service::testing;

constexpr std::string_view app = "com.tovina.desktop";
// The limit is written out here instead of being taken from max_secure_value_bytes, so a change to
// either the constant or the text makes these tests fail.
constexpr std::string_view size_text = "Value is too large to store (max 8192 bytes)";
// Taken from the store's own constant because the commands recognise absence by comparing the
// whole text. The two texts below stand for failures that must reach the caller unchanged.
const std::string no_entry = std::string(secret_service::no_entry_text);
const std::string no_access = secret_service::no_access_text("The service is gone");
const std::string platform = secret_service::platform_failure_text("Access was refused");

// The count is of pieces, not bytes: a two-byte piece repeated 4096 times gives 8192 bytes,
// exactly the limit.
std::string repeat(std::string_view piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

std::string refusal(std::string_view key) {
  return "Refusing to access keychain entry '" + std::string(key) + "'";
}

// A get's outcome in one comparable value: the text, nullopt for null, or the failure as
// "<failed: ...>" so that a mismatch shows it.
std::optional<std::string> got(const Result<std::optional<std::string>>& result) {
  // A failure becomes a filled optional, so it can never compare equal to the nullopt that stands
  // for "nothing stored".
  if (!result) return "<failed: " + result.error() + ">";
  return *result;
}

// Keys that are not one of the two, each as close to one as it gets.
const std::string refused_keys[] = {
    "",
    "Access_token",
    "ACCESS_TOKEN",
    "access_token ",
    " access_token",
    "refresh_token\n",
    "Refresh_Token",
    std::string("access_token\0", 13),
    "access-token",
    "access_tokens",
    "password",
};

// --- rules, on the in-memory store --------------------------------------------------------

TEST(SecretEntry, AcceptsTheTwoKeysUnderTheGivenService) {
  EXPECT_EQ(secret_entry(app, "access_token"), (SecretEntry{std::string(app), "access_token"}));
  EXPECT_EQ(secret_entry(app, "refresh_token"), (SecretEntry{std::string(app), "refresh_token"}));
}

TEST(SecretEntry, RefusesEveryOtherKeyShowingItExactly) {
  // One key in the list is "access_token" followed by a NUL, 13 bytes against 12. A comparison
  // that stopped at the NUL would accept it, and a text built that way would lose the last byte.
  for (const auto& key : refused_keys) {
    SCOPED_TRACE("key '" + key + "'");
    auto entry = secret_entry(app, key);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), refusal(key));
  }
  EXPECT_EQ(secret_entry(app, "").error(), "Refusing to access keychain entry ''");
}

TEST(SecureValueRules, RefusedKeyNeverTouchesTheStore) {
  for (const auto& key : refused_keys) {
    SCOPED_TRACE("key '" + key + "'");
    // A new store for each key, so that the operation count below starts from zero and belongs to
    // that key alone.
    MemoryCredentialStore store;
    store.plant(std::string(app), "access_token", "kept");
    // Failures everywhere: a refused key must be decided before any of them could show.
    store.failures.open = no_access;

    EXPECT_EQ(get_secure_value(store, app, key).error(), refusal(key));
    EXPECT_EQ(set_secure_value(store, app, key, "v").error(), refusal(key));
    EXPECT_EQ(delete_secure_value(store, app, key).error(), refusal(key));
    // Planting an item is not counted as an operation, so zero means that none of the three
    // commands asked the store for anything.
    EXPECT_EQ(store.operations(), 0);
    EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "access_token", "kept"}));
  }
}

// The pairs sit on either side of the limit: 4096 two-byte characters are 8192 bytes and pass,
// 4097 are 8194 and fail, and 2048 four-byte characters plus one byte are 8193 and fail. A limit
// that counted characters would let all of these through.
TEST(SecureValueRules, SizeLimitCountsBytes) {
  struct Case {
    const char* name;
    std::string value;
    bool stored;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"8192 bytes", std::string(8192, 'a'), true},
      {"8193 bytes", std::string(8193, 'a'), false},
      {"4096 two-byte characters", repeat("\xc3\xa9", 4096), true},
      {"4097 two-byte characters", repeat("\xc3\xa9", 4097), false},
      {"2048 four-byte characters", repeat("\xf0\x9f\x94\x91", 2048), true},
      {"2048 four-byte characters and one byte", repeat("\xf0\x9f\x94\x91", 2048) + "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialStore store;
    auto set = set_secure_value(store, app, "access_token", c.value);
    if (c.stored) {
      // The streamed error() is evaluated only when the assertion fails, since gtest builds the
      // message only then; a successful result has no error to read.
      ASSERT_TRUE(set) << set.error();
      EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "access_token", c.value}));
      EXPECT_EQ(got(get_secure_value(store, app, "access_token")), std::optional(c.value));
    } else {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error(), size_text);
      EXPECT_EQ(store.operations(), 0);
    }
  }
}

TEST(SecureValueRules, SizeIsTestedBeforeKeyAndStore) {
  MemoryCredentialStore store;
  store.failures.open = no_access;
  const std::string oversized(8193, 'a');
  // Value, key and store are all bad here, so the text that comes back tells which test ran first.
  // The calls below change the key while the value stays one byte too long.
  EXPECT_EQ(set_secure_value(store, app, "ACCESS_TOKEN", oversized).error(), size_text);
  EXPECT_EQ(set_secure_value(store, app, "", oversized).error(), size_text);
  EXPECT_EQ(set_secure_value(store, app, "access_token", oversized).error(), size_text);
  EXPECT_EQ(store.operations(), 0);
  // At the limit, the key is what decides.
  EXPECT_EQ(set_secure_value(store, app, "ACCESS_TOKEN", std::string(8192, 'a')).error(),
            refusal("ACCESS_TOKEN"));
  EXPECT_EQ(store.operations(), 0);
}

// ElementsAre compares in order and in full, so an extra item under the same pair would fail the
// test as surely as a wrong value would.
TEST(SecureValueRules, SetReplacesTheFoundItemAndAddsOtherwise) {
  MemoryCredentialStore store;
  ASSERT_TRUE(set_secure_value(store, app, "access_token", "first"));
  ASSERT_TRUE(set_secure_value(store, app, "access_token", "second"));
  ASSERT_TRUE(set_secure_value(store, app, "refresh_token", "r"));
  EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "access_token", "second"},
                                         Item{std::string(app), "refresh_token", "r"}));

  // An item another program wrote is replaced in place, not shadowed by a second one.
  MemoryCredentialStore planted;
  // Same account name under another service: a search that ignored the service could overwrite
  // this item, which comes first in the store.
  planted.plant("com.other", "access_token", "other app");
  planted.plant(std::string(app), "access_token", "planted");
  ASSERT_TRUE(set_secure_value(planted, app, "access_token", "mine"));
  EXPECT_THAT(planted.items(), ElementsAre(Item{"com.other", "access_token", "other app"},
                                           Item{std::string(app), "access_token", "mine"}));
}

TEST(SecureValueRules, EmptyValueIsAValueNotAnAbsence) {
  MemoryCredentialStore store;
  ASSERT_TRUE(set_secure_value(store, app, "access_token", ""));
  EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "access_token", ""}));
  // Two layers are checked: the result must be a success, and the optional inside it must hold an
  // empty string. Code that tested the text for emptiness would return nullopt here.
  auto value = get_secure_value(store, app, "access_token");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, std::optional<std::string>(""));
}

TEST(SecureValueRules, AbsentKeyIsNullForGetAndSuccessForDelete) {
  MemoryCredentialStore store;
  // The other application's item has the same key, so a get or delete that matched on the key
  // alone would find it and show up in the final list.
  store.plant("com.other", "access_token", "other app");
  EXPECT_EQ(got(get_secure_value(store, app, "access_token")), std::optional<std::string>());
  EXPECT_TRUE(delete_secure_value(store, app, "access_token"));
  ASSERT_TRUE(set_secure_value(store, app, "access_token", "v"));
  EXPECT_TRUE(delete_secure_value(store, app, "access_token"));
  // The second delete finds nothing and still succeeds, so a page may repeat a delete without
  // checking first.
  EXPECT_TRUE(delete_secure_value(store, app, "access_token"));
  EXPECT_EQ(got(get_secure_value(store, app, "access_token")), std::optional<std::string>());
  EXPECT_THAT(store.items(), ElementsAre(Item{"com.other", "access_token", "other app"}));
}

TEST(SecureValueRules, DeleteRemovesOnlyItsKey) {
  MemoryCredentialStore store;
  // Both items share the service name, so the delete has to match on the key as well to leave the
  // refresh token in place.
  ASSERT_TRUE(set_secure_value(store, app, "access_token", "a"));
  ASSERT_TRUE(set_secure_value(store, app, "refresh_token", "r"));
  ASSERT_TRUE(delete_secure_value(store, app, "access_token"));
  EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "refresh_token", "r"}));
}

TEST(SecureValueRules, StoredBytesMustBeUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // The NUL case passes an explicit length because a plain literal would end at the NUL. The last
  // case is split into two literals because "a" is a hex digit: written together, the compiler
  // would read \x82a as one escape. The invalid rows cover bytes that cannot start a character,
  // overlong forms, surrogates, values past U+10FFFF and sequences cut short.
  const Case cases[] = {
      {"ascii", "token", true},
      {"embedded NUL", std::string("a\0b", 3), true},
      {"two-byte", "\xc3\xa9", true},
      {"four-byte", "\xf0\x9f\x94\x91", true},
      {"highest code point", "\xf4\x8f\xbf\xbf", true},
      {"lone continuation byte", "a\x80", false},
      {"byte 0xff", "\xff", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"truncated at the end", "ab\xe2\x82", false},
      {"truncated before ASCII",
       "\xe2\x82"
       "a",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialStore store;
    // Planted rather than set, which stands for an item written by another program; the encoding
    // is checked when a value is read, not when it is set.
    store.plant(std::string(app), "access_token", c.bytes);
    auto value = get_secure_value(store, app, "access_token");
    if (c.valid) {
      EXPECT_EQ(got(value), std::optional(c.bytes));
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error(), "Data is not UTF-8 encoded");
    }
    // Checked for valid and invalid bytes alike: a get must not delete or repair an item that it
    // cannot return.
    EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "access_token", c.bytes}));
  }
}

// Which store failure reaches the caller, and which is the absence of an item.
TEST(SecureValueRules, StoreFailuresArePassedOnAndNoEntryIsAbsence) {
  using Failures = MemoryCredentialStore::Failures;
  // Each optional holds the failure text expected from one command. An empty one means that the
  // command succeeds, whether a get then returns the stored text or null.
  struct Case {
    const char* name;
    Failures failures;
    std::optional<std::string> get;  // failure text, or nothing for "resolves with null"
    std::optional<std::string> set;
    std::optional<std::string> del;
  };
  // Rows differ by the steps a command takes. A read failure hurts only the get, because set and
  // delete never read the old data. An opening that reports "no entry" is absence for get and
  // delete, but a failure for set, which needs a collection to write to.
  const Case cases[] = {
      {"open: no access", {.open = no_access}, no_access, no_access, no_access},
      {"open: platform", {.open = platform}, platform, platform, platform},
      {"open: no entry", {.open = no_entry}, std::nullopt, no_entry, std::nullopt},
      {"find: platform", {.find = platform}, platform, platform, platform},
      {"find: no entry", {.find = no_entry}, std::nullopt, std::nullopt, std::nullopt},
      {"read: platform", {.read = platform}, platform, std::nullopt, std::nullopt},
      {"replace: platform", {.replace = platform}, std::nullopt, platform, std::nullopt},
      {"remove: no access", {.remove = no_access}, std::nullopt, std::nullopt, no_access},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialStore store;
    // The three commands run in turn on this one store, so the set and the delete see what came
    // before. With "find: no entry" the planted item goes unseen, and the set succeeds by way of
    // an add.
    store.plant(std::string(app), "access_token", "kept");
    store.failures = c.failures;

    auto get = get_secure_value(store, app, "access_token");
    if (c.get) {
      ASSERT_FALSE(get);
      EXPECT_EQ(get.error(), *c.get);
    } else {
      EXPECT_TRUE(get) << get.error();
    }
    auto set = set_secure_value(store, app, "access_token", "changed");
    if (c.set) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error(), *c.set);
    } else {
      EXPECT_TRUE(set) << set.error();
    }
    auto del = delete_secure_value(store, app, "access_token");
    if (c.del) {
      ASSERT_FALSE(del);
      EXPECT_EQ(del.error(), *c.del);
    } else {
      EXPECT_TRUE(del) << del.error();
    }
  }
}

TEST(SecureValueRules, FailedSearchNeverAddsASecondItem) {
  MemoryCredentialStore store;
  store.plant(std::string(app), "access_token", "kept");
  store.failures.find = platform;
  // The item exists but the search could not say so. Adding at this point would leave "kept" and
  // "new" side by side under one pair, with no rule for which of them a later get returns.
  EXPECT_EQ(set_secure_value(store, app, "access_token", "new").error(), platform);
  EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "access_token", "kept"}));

  // A search that reports "no entry" as its failure found nothing: the item is added.
  MemoryCredentialStore empty;
  empty.failures.find = no_entry;
  ASSERT_TRUE(set_secure_value(empty, app, "access_token", "new"));
  EXPECT_THAT(empty.items(), ElementsAre(Item{std::string(app), "access_token", "new"}));
}

TEST(SecureValueRules, FailedAddIsReportedAndLeavesNothing) {
  MemoryCredentialStore store;
  // The store is empty and the search works, so the set takes the add path; its failure has to
  // come back as it is instead of being taken for success.
  store.failures.add = platform;
  EXPECT_EQ(set_secure_value(store, app, "access_token", "v").error(), platform);
  EXPECT_TRUE(store.items().empty());
}

TEST(SecureValueRules, FailedDeleteIsReportedAndTheValueStays) {
  MemoryCredentialStore store;
  store.plant(std::string(app), "access_token", "kept");
  store.failures.remove = platform;
  // Success here would tell the page that the token is gone while it is still stored. Only the "no
  // entry" text is turned into success.
  EXPECT_EQ(delete_secure_value(store, app, "access_token").error(), platform);
  EXPECT_THAT(store.items(), ElementsAre(Item{std::string(app), "access_token", "kept"}));
}

// --- the same commands on a real Secret Service --------------------------------------------

class SecureValuesKeyring : public ::testing::Test {
 protected:
  // Counts by service name alone, so an item under an unexpected key is counted too. If the tool
  // fails, the test is marked as failed and -1 is returned, which matches no count expected below.
  // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
  int items_of_app() {
    auto count = kc::count_with_tool({{"service", std::string(app)}});
    EXPECT_TRUE(count) << count.error();
    return count.value_or(-1);
  }
  // Reads through the test client instead of the command under test, so a fault shared by set and
  // get cannot hide itself.
  std::optional<std::string> seen(std::string_view key) { return kc::stored_value(app, key); }
};

TEST_F(SecureValuesKeyring, SizeLimitCountsBytes) {
  struct Case {
    const char* name;
    std::string value;
    bool stored;
  };
  // Refused values use other characters than the accepted ones before them, so a shortened write
  // of a refused value would differ from what should still be stored.
  const Case cases[] = {
      {"8192 bytes", std::string(8192, 'a'), true},
      {"8193 bytes", std::string(8193, 'b'), false},
      {"4096 two-byte characters", repeat("\xc3\xa9", 4096), true},
      {"4097 two-byte characters", repeat("\xc3\xb6", 4097), false},
  };
  // Holds the last accepted value across the cases. After the 8193 bytes of "b" are refused, the
  // item must still hold the 8192 bytes of "a"; the 4096 two-byte characters then replace it, and
  // the count stays at one.
  std::optional<std::string> last;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = set_secure_value(app, "access_token", c.value);
    if (c.stored) {
      ASSERT_TRUE(set) << set.error();
      last = c.value;
    } else {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error(), size_text);
    }
    EXPECT_EQ(seen("access_token"), last);
    EXPECT_EQ(got(get_secure_value(app, "access_token")), last);
    EXPECT_EQ(items_of_app(), 1);
  }
}

TEST_F(SecureValuesKeyring, SizeTextComesBeforeRefusalText) {
  auto set = set_secure_value(app, "Access_token", std::string(8193, 'a'));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), size_text);
  // Zero holds only if the keyring has no item of this service when the test starts, a condition
  // that the other exact counts in this fixture share.
  EXPECT_EQ(items_of_app(), 0);
}

TEST_F(SecureValuesKeyring, RefusedKeysReachNoItem) {
  // Stored first so that a refused key has something to hit: if it were trimmed or matched without
  // regard to case, it would reach this item and change, return or delete it.
  ASSERT_TRUE(set_secure_value(app, "access_token", "kept"));
  for (const auto& key : refused_keys) {
    SCOPED_TRACE("key '" + key + "'");
    EXPECT_EQ(set_secure_value(app, key, "x").error(), refusal(key));
    EXPECT_EQ(get_secure_value(app, key).error(), refusal(key));
    EXPECT_EQ(delete_secure_value(app, key).error(), refusal(key));
  }
  EXPECT_EQ(items_of_app(), 1);
  EXPECT_EQ(seen("access_token"), std::optional<std::string>("kept"));
}

TEST_F(SecureValuesKeyring, SettingTwiceLeavesOneItemWithTheSecondValue) {
  ASSERT_TRUE(set_secure_value(app, "access_token", "first"));
  ASSERT_TRUE(set_secure_value(app, "access_token", "second"));
  // The result is compared with 1 directly, so a failed tool run does not pass either: a result
  // that holds an error is not equal to a number.
  EXPECT_EQ(kc::count_with_tool({{"service", std::string(app)}, {"account", "access_token"}}), 1);
  EXPECT_EQ(seen("access_token"), std::optional<std::string>("second"));
  EXPECT_EQ(got(get_secure_value(app, "access_token")), std::optional<std::string>("second"));
}

TEST_F(SecureValuesKeyring, EmptyValueIsStoredAndReadAsEmptyText) {
  ASSERT_TRUE(set_secure_value(app, "refresh_token", ""));
  EXPECT_EQ(items_of_app(), 1);
  // An item with empty data gives an empty string here and a missing item gives nullopt, so this
  // shows that the item was really written.
  EXPECT_EQ(seen("refresh_token"), std::optional<std::string>(""));
  auto value = get_secure_value(app, "refresh_token");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, std::optional<std::string>(""));
}

TEST_F(SecureValuesKeyring, NeverSetKeyIsNullForGetAndDelete) {
  EXPECT_EQ(got(get_secure_value(app, "access_token")), std::optional<std::string>());
  EXPECT_TRUE(delete_secure_value(app, "access_token"));
  ASSERT_TRUE(set_secure_value(app, "access_token", "v"));
  EXPECT_TRUE(delete_secure_value(app, "access_token"));
  EXPECT_TRUE(delete_secure_value(app, "access_token"));
  EXPECT_EQ(got(get_secure_value(app, "access_token")), std::optional<std::string>());
  // Asked of the test client as well, because a null from the command alone could also come from a
  // search that misses an existing item.
  EXPECT_EQ(seen("access_token"), std::optional<std::string>());
  EXPECT_EQ(items_of_app(), 0);
}

TEST_F(SecureValuesKeyring, DeletingAccessTokenLeavesRefreshToken) {
  ASSERT_TRUE(set_secure_value(app, "access_token", "a"));
  ASSERT_TRUE(set_secure_value(app, "refresh_token", "r"));
  ASSERT_TRUE(delete_secure_value(app, "access_token"));
  EXPECT_EQ(seen("access_token"), std::optional<std::string>());
  EXPECT_EQ(seen("refresh_token"), std::optional<std::string>("r"));
  EXPECT_EQ(got(get_secure_value(app, "refresh_token")), std::optional<std::string>("r"));
  EXPECT_EQ(items_of_app(), 1);
}

TEST_F(SecureValuesKeyring, ItemOfAnotherClientWithBytesThatAreNotUtf8) {
  const std::string bytes = "\xff\xfe token \xc0\xaf";
  // Written with the tool, so the item carries whatever attributes that client gives it; the get
  // has to find it by service and key before it can reject the bytes.
  ASSERT_TRUE(kc::store_with_tool(app, "access_token", bytes));
  auto value = get_secure_value(app, "access_token");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "Data is not UTF-8 encoded");
  EXPECT_EQ(seen("access_token"), std::optional(bytes));
  EXPECT_EQ(items_of_app(), 1);

  // A set replaces that item rather than adding a second one.
  ASSERT_TRUE(set_secure_value(app, "access_token", "fresh"));
  EXPECT_EQ(seen("access_token"), std::optional<std::string>("fresh"));
  EXPECT_EQ(items_of_app(), 1);
}

TEST_F(SecureValuesKeyring, LockedCollectionIsNoAccessForEveryCommand) {
  ASSERT_TRUE(set_secure_value(app, "access_token", "kept"));
  ASSERT_TRUE(kc::lock_default_collection());

  const std::string locked =
      secret_service::no_access_text("The default collection is locked and was not unlocked");
  EXPECT_EQ(get_secure_value(app, "access_token").error(), locked);
  EXPECT_EQ(set_secure_value(app, "access_token", "changed").error(), locked);
  // No item exists for this key, so this set would have to add one, while the set above would
  // replace. Both must give the same text, and a locked collection must not pass for an empty one.
  EXPECT_EQ(set_secure_value(app, "refresh_token", "added").error(), locked);
  EXPECT_EQ(delete_secure_value(app, "access_token").error(), locked);
  // Key and size are still decided first.
  EXPECT_EQ(get_secure_value(app, "token").error(), refusal("token"));
  EXPECT_EQ(set_secure_value(app, "access_token", std::string(8193, 'a')).error(), size_text);

  // Unlocked again before reading back. The old value and the missing refresh token show that
  // neither refused set took effect, not even late, once the collection opened.
  ASSERT_TRUE(kc::unlock_default_collection());
  EXPECT_EQ(seen("access_token"), std::optional<std::string>("kept"));
  EXPECT_EQ(seen("refresh_token"), std::optional<std::string>());
  EXPECT_EQ(items_of_app(), 1);
}

TEST_F(SecureValuesKeyring, NoDefaultCollectionIsNoAccessAndNothingIsWrittenElsewhere) {
  ASSERT_TRUE(kc::delete_default_collection());
  // A missing collection is reported as no access, not as "no entry", so a get fails here instead
  // of returning null as it would for a key that was never set.
  const std::string none = secret_service::no_access_text("No default collection exists");
  EXPECT_EQ(get_secure_value(app, "access_token").error(), none);
  EXPECT_EQ(set_secure_value(app, "access_token", "v").error(), none);
  EXPECT_EQ(delete_secure_value(app, "access_token").error(), none);
  // Not even into the keyring's session collection, which still exists.
  EXPECT_EQ(items_of_app(), 0);
}

TEST_F(SecureValuesKeyring, SecretServiceGoneIsNoAccess) {
  // With a value stored beforehand, a get that returned null or a delete that reported success
  // would be plainly wrong once the service has stopped.
  ASSERT_TRUE(set_secure_value(app, "access_token", "v"));
  ASSERT_TRUE(kc::stop_secret_service());
  auto got_value = get_secure_value(app, "access_token");
  auto set = set_secure_value(app, "access_token", "w");
  auto deleted = delete_secure_value(app, "access_token");
  ASSERT_FALSE(got_value);
  ASSERT_FALSE(set);
  ASSERT_FALSE(deleted);
  for (const std::string& error : {got_value.error(), set.error(), deleted.error()}) {
    // Only the start and one name are compared, because the rest of the text comes from the
    // message bus and its wording is not fixed here.
    EXPECT_THAT(error, ::testing::StartsWith("Couldn't access platform secure storage: "));
    // Asked afresh: the bus says the service's name has no owner.
    EXPECT_THAT(error, ::testing::HasSubstr("org.freedesktop.secrets"));
  }
}

TEST_F(SecureValuesKeyring, RestartedSecretServiceIsFoundAgain) {
  ASSERT_TRUE(set_secure_value(app, "access_token", "before"));
  ASSERT_TRUE(kc::stop_secret_service());
  // The new daemon has to serve the value that was set before the stop, so the value must have
  // outlived the first one. Each command builds its own store, which is why the calls below need
  // no reconnect step.
  auto daemon = kc::KeyringDaemon::start();
  ASSERT_TRUE(daemon) << daemon.error();

  EXPECT_EQ(got(get_secure_value(app, "access_token")), std::optional<std::string>("before"));
  EXPECT_TRUE(set_secure_value(app, "access_token", "after"));
  EXPECT_EQ(seen("access_token"), std::optional<std::string>("after"));
  // One item shows that the set found the earlier item through the new daemon and replaced it.
  EXPECT_EQ(items_of_app(), 1);
}

}  // namespace
}  // namespace tovina::commands
