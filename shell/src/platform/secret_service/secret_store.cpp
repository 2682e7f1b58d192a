#include "platform/secret_service/secret_store.h"

#include <libsecret/secret.h>

#include <map>

#include "common/text.h"

namespace tovina::secret_service {
namespace {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// Only the two attributes; DONT_MATCH_NAME keeps the search from asking for libsecret's own
// "xdg:schema" attribute, so items written by other clients with the same pair match too.
const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "com.tovina.desktop.Secret";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

std::string detail_of(GError* error) {
  g_dbus_error_strip_remote_error(error);
  return failure_detail(error->message ? error->message : "", error->code);
}

// The bus has no Secret Service and cannot start one.
bool is_missing_service(const GError* error) {
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

std::string classified(GError* error) {
  if (is_missing_service(error) ||
      (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)) {
    return no_access_text(detail_of(error));
  }
  return platform_failure_text(detail_of(error));
}

// libsecret reports a prompt the user dismissed as a failure without an error.
std::string classified_or_dismissed(GError* error) {
  if (error != nullptr) return classified(error);
  return platform_failure_text("The request was dismissed");
}

// Attribute values and labels travel as D-Bus strings, which must be UTF-8 without NUL;
// libsecret would otherwise truncate the value or abort on it.
Result<void> check_attribute(std::string_view value) {
  if (!text::is_valid_utf8(value) || value.find('\0') != std::string_view::npos) {
    return fail(platform_failure_text("Attribute values must be UTF-8 text without NUL"));
  }
  return {};
}

SecretValuePtr secret_of(std::string_view data) {
  // Explicit length: the bytes exactly, whatever they hold.
  return SecretValuePtr(secret_value_new(data.empty() ? "" : data.data(),
                                         static_cast<gssize>(data.size()), "text/plain"));
}

class LibsecretCollection final : public CredentialCollection {
 public:
  LibsecretCollection(GObjectPtr<SecretService> service, GObjectPtr<SecretCollection> collection)
      : service_(std::move(service)), collection_(std::move(collection)) {}

  Result<std::optional<std::string>> find(std::string_view service,
                                          std::string_view account) override {
    TOVINA_TRY(check_attribute(service));
    TOVINA_TRY(check_attribute(account));
    std::string service_text(service), account_text(account);
    HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), service_text.data());
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), account_text.data());

    g_autoptr(GError) error = nullptr;
    GList* found = secret_collection_search_sync(collection_.get(), schema(), attributes.get(),
                                                 SECRET_SEARCH_NONE, nullptr, &error);
    if (error != nullptr) {
      g_list_free_full(found, g_object_unref);
      return fail(classified(error));
    }
    if (found == nullptr) return std::nullopt;
    GObjectPtr<SecretItem> item(SECRET_ITEM(g_object_ref(found->data)));
    g_list_free_full(found, g_object_unref);
    std::string id = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
    items_[id] = std::move(item);
    return id;
  }

  Result<std::string> read(const std::string& id) override {
    SecretItem* item = TOVINA_TRY(lookup(id));
    g_autoptr(GError) error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
      return fail(classified_or_dismissed(error));
    }
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) return fail(platform_failure_text("The item's secret was not sent"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  Result<void> replace(const std::string& id, std::string_view data) override {
    SecretItem* item = TOVINA_TRY(lookup(id));
    SecretValuePtr value = secret_of(data);
    g_autoptr(GError) error = nullptr;
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) {
      return fail(classified_or_dismissed(error));
    }
    return {};
  }

  Result<void> add(std::string_view service, std::string_view account,
                   std::string_view data) override {
    TOVINA_TRY(check_attribute(service));
    TOVINA_TRY(check_attribute(account));
    std::string service_text(service), account_text(account);
    std::string label = service_text + ": " + account_text;
    HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), service_text.data());
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), account_text.data());
    SecretValuePtr value = secret_of(data);

    g_autoptr(GError) error = nullptr;
    // No schema here: libsecret would add "xdg:schema" to the item despite DONT_MATCH_NAME,
    // and the item is to carry the two attributes only.
    GObjectPtr<SecretItem> item(
        secret_item_create_sync(collection_.get(), nullptr, attributes.get(), label.c_str(),
                                value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
    if (!item) return fail(classified_or_dismissed(error));
    return {};
  }

  Result<void> remove(const std::string& id) override {
    SecretItem* item = TOVINA_TRY(lookup(id));
    g_autoptr(GError) error = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &error)) {
      return fail(classified_or_dismissed(error));
    }
    items_.erase(id);
    return {};
  }

 private:
  Result<SecretItem*> lookup(const std::string& id) const {
    auto it = items_.find(id);
    if (it == items_.end()) return fail(platform_failure_text("No such item " + id));
    return it->second.get();
  }

  GObjectPtr<SecretService> service_;
  GObjectPtr<SecretCollection> collection_;
  std::map<std::string, GObjectPtr<SecretItem>> items_;
};

}  // namespace

Result<std::unique_ptr<CredentialCollection>> SecretServiceStore::open_default_collection() {
  g_autoptr(GError) error = nullptr;
  // A proxy of its own for each command rather than libsecret's shared one: that one was made
  // inside a sync call's private main context, which nobody iterates afterwards, so it never
  // learns that the service went away and came back and keeps calling the old owner.
  GObjectPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error));
  // Without a service object there is no bus to talk to at all.
  if (!service) return fail(no_access_text(error ? detail_of(error) : "No session bus"));

  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (error != nullptr) {
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
      return fail(no_access_text(detail_of(error)));
    }
    return fail(classified(error));
  }
  if (!collection) return fail(no_access_text("No default collection exists"));

  if (secret_collection_get_locked(collection.get())) {
    GList objects{collection.get(), nullptr, nullptr};
    GList* unlocked = nullptr;
    int count = secret_service_unlock_sync(service.get(), &objects, nullptr, &unlocked, &error);
    g_list_free_full(unlocked, g_object_unref);
    // Whether the unlock failed or its prompt was dismissed, the collection stays locked and
    // nothing in it can be read or written.
    if (count < 0 && error != nullptr) return fail(no_access_text(detail_of(error)));
    if (count <= 0) {
      return fail(no_access_text("The default collection is locked and was not unlocked"));
    }
  }
  return std::make_unique<LibsecretCollection>(std::move(service), std::move(collection));
}

}  // namespace tovina::secret_service
