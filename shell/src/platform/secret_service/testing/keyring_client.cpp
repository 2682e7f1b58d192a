/*
 * Drives the test session's Secret Service from outside by three routes: command-line programs
 * started through run_tool, libsecret proxies from open_service, and D-Bus calls made with gdbus.
 * The functions that act on the default collection first resolve the alias with
 * default_collection_path and then address the collection by that path. Failures travel back as a
 * Result with the tool's or GLib's own message. A restart needs stop_secret_service before
 * KeyringDaemon::start, because start polls the bus name and would take an old daemon that still
 * holds it, unlocked, for the new one.
 */
#include "platform/secret_service/testing/keyring_client.h"

// Has to stand before the libsecret include, since the header looks at macros while it is read.
// The D-Bus path calls used below belong to libsecret's unstable API.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/testing/subprocess.h"

namespace tovina::secret_service::testing {
namespace {

// A GLib critical or warning means a wrong call into GLib or libsecret; in tests it is to
// fail the test, not scroll by.
[[maybe_unused]] const bool glib_warnings_are_fatal = [] {
  // Runs during static initialization, so no test has to call it. The mask holds for the whole
  // process, the store under test included, and a matching message aborts the program.
  g_log_set_always_fatal(
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  return true;
}();

// Takes ownership of the error: the message is copied before the free, and the caller must not
// touch the pointer afterwards. Null is accepted, because some calls report failure without
// setting an error.
std::string take_message(GError* error) {
  std::string text = error ? error->message : "no error given";
  if (error) g_error_free(error);
  return text;
}

// The caller owns the returned reference and must release it with g_object_unref on each path. The
// session is opened here because secrets cross the bus encoded for a session, which both loading
// and encoding a secret rely on.
Result<SecretService*> open_service() {
  GError* error = nullptr;
  // A proxy of its own, not the process-wide one the store under test uses.
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                    SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return fail("cannot reach the Secret Service: " + take_message(error));
  return service;
}

}  // namespace

// Folds two kinds of failure into one struct. If the run itself fails, status keeps its -1 and err
// holds the reason, so callers can test status alone.
ToolRun run_tool(const std::vector<std::string>& argv, std::string_view input) {
  ToolRun run;
  auto done = tovina::testing::run(argv, input);
  if (!done) {
    run.err = done.error();
    return run;
  }
  run.status = done->exit_code();
  run.out = std::move(done->out);
  run.err = std::move(done->err);
  return run;
}

Result<std::optional<std::string>> lookup_with_tool(std::string_view service,
                                                    std::string_view account) {
  ToolRun run = run_tool(
      {"secret-tool", "lookup", "service", std::string(service), "account", std::string(account)});
  // Success with empty output is an item whose value is empty, which differs from nullopt, the
  // answer for no item.
  if (run.status == 0) return run.out;
  // secret-tool exits with 1 and prints nothing when no item matches.
  if (run.status == 1 && run.out.empty() && run.err.empty()) return std::nullopt;
  return fail("secret-tool lookup failed (" + std::to_string(run.status) + "): " + run.err);
}

std::optional<std::string> stored_value(std::string_view service, std::string_view account) {
  auto value = lookup_with_tool(service, account);
  // The failure is returned as text and not as nullopt; otherwise a test that expects the item to
  // be absent would pass when the tool is broken.
  if (!value) return "<secret-tool failed: " + value.error() + ">";
  return *value;
}

Result<int> count_with_tool(const std::map<std::string, std::string>& attributes) {
  std::vector<std::string> argv{"secret-tool", "search", "--all"};
  // A map entry becomes two arguments: {"service": "a"} is passed as service a.
  for (const auto& [name, value] : attributes) {
    argv.push_back(name);
    argv.push_back(value);
  }
  ToolRun run = run_tool(argv);
  // Status 1 is let through like 0, and the count then rests on the output: nothing printed gives
  // 0.
  if (run.status != 0 && run.status != 1) {
    return fail("secret-tool search failed (" + std::to_string(run.status) + "): " + run.err);
  }
  // Each item starts with a line "[<path>]"; attributes go to the error stream.
  int count = 0;
  size_t at = 0;
  while (at < run.out.size()) {
    // Looks at the first character of a line, then jumps past its newline. For "[/a]\nlabel =
    // x\n[/b]" at takes 0, 5 and 15, and the count is 2. The last line has no newline, so end
    // becomes the size, 19, and at = 20 ends the loop.
    size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    if (run.out[at] == '[') ++count;
    at = end + 1;
  }
  return count;
}

Result<void> store_with_tool(std::string_view service, std::string_view account,
                             std::string_view data, std::string_view collection) {
  std::vector<std::string> argv{"secret-tool", "store", "--label=planted by a test"};
  // The option is left out for "default", and it has to go in before the attribute pairs are
  // appended.
  if (collection != "default") argv.push_back("--collection=" + std::string(collection));
  argv.insert(argv.end(), {"service", std::string(service), "account", std::string(account)});
  // The secret goes in through standard input, which keeps it out of the argument list that other
  // processes can read.
  ToolRun run = run_tool(argv, data);
  if (run.status != 0) {
    return fail("secret-tool store failed (" + std::to_string(run.status) + "): " + run.err);
  }
  return {};
}

Result<std::vector<ItemView>> items_with_service(std::string_view service_name) {
  SecretService* service = TOVINA_TRY(open_service());
  // Created without free functions, so the table borrows its strings. The copy in name gives the
  // terminating null that g_str_hash needs and a string_view does not promise, and it must live
  // until the search is done.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  std::string name(service_name);
  g_hash_table_insert(attributes, const_cast<char*>("service"), name.data());
  GError* error = nullptr;
  // The flags ask for all matches but neither unlock items nor load secrets, so looking at the
  // store does not change its lock state.
  GList* found =
      secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  // Tests the error and not the list, because a null GList is also how an empty result looks.
  if (error) {
    g_object_unref(service);
    return fail("search failed: " + take_message(error));
  }
  std::vector<ItemView> views;
  for (GList* l = found; l; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    ItemView view;
    view.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    // The getter returns a copy that has to be freed here; a null label becomes an empty string.
    gchar* label = secret_item_get_label(item);
    view.label = label ? label : "";
    g_free(label);
    // This is a reference to a table, released after the loop. The assignment in the loop copies
    // the strings, so the view does not depend on it.
    GHashTable* attrs = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      view.attributes[static_cast<char*>(key)] = static_cast<char*>(value);
    }
    g_hash_table_unref(attrs);
    // A locked item, or one whose secret fails to load, stays in the result with an empty
    // content_type. The load error is dropped and does not fail the listing.
    if (!secret_item_get_locked(item) && secret_item_load_secret_sync(item, nullptr, nullptr)) {
      if (SecretValue* secret = secret_item_get_secret(item)) {
        view.content_type = secret_value_get_content_type(secret);
        secret_value_unref(secret);
      }
    }
    views.push_back(std::move(view));
  }
  // Releases the list together with the item references it holds; the views own copies by now.
  g_list_free_full(found, g_object_unref);
  g_object_unref(service);
  return views;
}

Result<std::string> default_collection_path() {
  SecretService* service = TOVINA_TRY(open_service());
  GError* error = nullptr;
  gchar* path = secret_service_read_alias_dbus_path_sync(service, "default", nullptr, &error);
  g_object_unref(service);
  // The path can be null without an error when the alias names no collection; take_message then
  // supplies its fixed text.
  if (!path) return fail("no default collection: " + take_message(error));
  std::string text = path;
  g_free(path);
  return text;
}

Result<void> lock_default_collection() {
  std::string path = TOVINA_TRY(default_collection_path());
  SecretService* service = TOVINA_TRY(open_service());
  GError* error = nullptr;
  // Locking needs no prompt.
  const gchar* paths[] = {path.c_str(), nullptr};
  gchar** locked_paths = nullptr;
  // The return value is the number of objects locked. One path was passed, so less than 1 is a
  // failure. The array is null-terminated and borrows path, which therefore has to outlive the
  // call.
  int locked = secret_service_lock_dbus_paths_sync(service, paths, nullptr, &locked_paths, &error);
  g_strfreev(locked_paths);
  g_object_unref(service);
  if (locked < 1) return fail("lock failed: " + take_message(error));
  return {};
}

Result<void> unlock_default_collection() {
  const char* password = std::getenv("TOVINA_KEYRING_PASSWORD");
  if (!password) return fail("TOVINA_KEYRING_PASSWORD is not set");
  std::string path = TOVINA_TRY(default_collection_path());
  SecretService* service = TOVINA_TRY(open_service());
  // The keyring's own interface takes the master password, sent encrypted over the session
  // like any secret, and unlocks without asking anyone.
  SecretValue* secret = secret_value_new(password, -1, "text/plain");
  // The secret is encoded for this proxy's session, so the call below must go out through the same
  // service object.
  GVariant* encoded = secret_service_encode_dbus_secret(service, secret);
  secret_value_unref(secret);
  GError* error = nullptr;
  // The dotted method name makes GDBus call that interface instead of the proxy's own. In the
  // format string, "@" inserts the encoded secret as a ready-made variant, and -1 selects the
  // proxy's default timeout. The reply's content is not used: that it arrived is the success.
  GVariant* reply = g_dbus_proxy_call_sync(
      G_DBUS_PROXY(service),
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface.UnlockWithMasterPassword",
      g_variant_new("(o@(oayays))", path.c_str(), encoded), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &error);
  g_object_unref(service);
  if (!reply) return fail("unlock failed: " + take_message(error));
  g_variant_unref(reply);
  return {};
}

// gdbus prints the property as a variant inside a tuple, such as "(<true>,)", and the prefix test
// ignores the newline after it. An unreachable service gives an error and not false, a difference
// KeyringDaemon::start depends on while it polls.
Result<bool> default_collection_locked() {
  std::string path = TOVINA_TRY(default_collection_path());
  ToolRun run = run_tool({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                          "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                          "org.freedesktop.Secret.Collection", "Locked"});
  if (run.status != 0) return fail("gdbus failed: " + run.err);
  if (run.out.starts_with("(<true>,)")) return true;
  if (run.out.starts_with("(<false>,)")) return false;
  return fail("unexpected reply: " + run.out);
}

Result<void> stop_secret_service() {
  const std::vector<std::string> bus{"gdbus",
                                     "call",
                                     "--session",
                                     "--dest",
                                     "org.freedesktop.DBus",
                                     "--object-path",
                                     "/org/freedesktop/DBus",
                                     "--method"};
  // Both bus methods asked below take the service's bus name as their one argument, so the helper
  // appends it itself.
  auto ask = [&](std::string method) {
    std::vector<std::string> argv = bus;
    argv.push_back("org.freedesktop.DBus." + method);
    argv.push_back("org.freedesktop.secrets");
    return run_tool(argv);
  };
  ToolRun owner = ask("GetConnectionUnixProcessID");
  unsigned pid = 0;
  // A reply of "(uint32 4321,)" yields pid 4321. Zero is refused because kill with pid 0 would
  // signal the test's own process group.
  if (owner.status != 0 || std::sscanf(owner.out.c_str(), "(uint32 %u,)", &pid) != 1 || pid == 0) {
    return fail("no Secret Service to stop: " + owner.out + owner.err);
  }
  if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
    return fail("cannot stop the Secret Service: " + std::string(std::strerror(errno)));
  }
  // Up to 100 rounds with 50 ms pauses, about 5 seconds plus the time gdbus takes. A failed query
  // does not match the text either, so it counts as not gone yet.
  for (int i = 0; i < 100; ++i) {
    if (ask("NameHasOwner").out == "(false,)\n") return {};
    usleep(50'000);
  }
  return fail("the Secret Service did not leave the bus");
}

Result<std::unique_ptr<KeyringDaemon>> KeyringDaemon::start() {
  const char* password = std::getenv("TOVINA_KEYRING_PASSWORD");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!password || !runtime) return fail("not inside the keyring session");
  std::string control = "--control-directory=" + std::string(runtime) + "/keyring";
  auto child = tovina::testing::spawn(
      {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", control},
      {.in = tovina::testing::Stream::pipe,
       .out = tovina::testing::Stream::null,
       .err = tovina::testing::Stream::null});
  if (!child) return fail("cannot start " + child.error());
  // From here the object owns the process: a return on timeout destroys it, and its destructor
  // stops the daemon. The constructor is private, which rules out make_unique.
  std::unique_ptr<KeyringDaemon> daemon(new KeyringDaemon(child->pid));
  [[maybe_unused]] ssize_t n = write(child->in, password, std::strlen(password));
  // Closing the pipe gives the daemon end of input, which marks where the password ends, as no
  // newline is sent.
  close(child->in);
  for (int i = 0; i < 200; ++i) {
    auto locked = default_collection_locked();
    // An error here means not ready yet, for example while the name is still missing from the bus,
    // so polling goes on: 200 rounds of 50 ms, about 10 seconds of sleep.
    if (locked && !*locked) return daemon;
    usleep(50'000);
  }
  return fail("the restarted keyring did not come up unlocked");
}

KeyringDaemon::~KeyringDaemon() {
  // The signal comes first, as the wait would otherwise be for a daemon that nobody asked to stop.
  kill(pid_, SIGTERM);
  (void)tovina::testing::wait_for(pid_);
}

Result<void> delete_default_collection() {
  std::string path = TOVINA_TRY(default_collection_path());
  // No prompt is ever run here: a reply that names a prompt path instead of "/" is reported as a
  // failure.
  ToolRun run =
      run_tool({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                path, "--method", "org.freedesktop.Secret.Collection.Delete"});
  // The reply is the prompt to run, "/" when none is needed.
  if (run.status != 0 || run.out != "(objectpath '/',)\n") {
    return fail("deleting the collection failed: " + run.out + run.err);
  }
  return {};
}

}  // namespace tovina::secret_service::testing
