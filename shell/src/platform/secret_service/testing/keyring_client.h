// A second client of the test session's Secret Service, to check what really is in the store
// and to set up states the code under test must meet (items written by other programs, a
// locked collection). Reads go through `secret-tool`, a separate program, so they share no
// code with the store under test.
//
// Only for tests that run inside tests/keyring/run-with-keyring.sh. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::secret_service::testing {

struct ToolRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the program (looked up in PATH) with the bytes as its standard input.
ToolRun run_tool(const std::vector<std::string>& argv, std::string_view input = {});

// `secret-tool lookup`: the stored bytes, or nothing when the tool finds no item.
Result<std::optional<std::string>> lookup_with_tool(std::string_view service,
                                                    std::string_view account);
// The same, for comparisons in tests: a failure of the tool itself comes back as the value
// "<secret-tool failed: ...>", so that it shows in the mismatch.
std::optional<std::string> stored_value(std::string_view service, std::string_view account);
// `secret-tool search --all`: how many items, in any collection, carry the attributes.
Result<int> count_with_tool(const std::map<std::string, std::string>& attributes);
// `secret-tool store`, into the default collection or the one named by alias.
Result<void> store_with_tool(std::string_view service, std::string_view account,
                             std::string_view data, std::string_view collection = "default");

// An item as the service describes it, read over a separate libsecret connection.
struct ItemView {
  std::string path;
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string content_type;
};
Result<std::vector<ItemView>> items_with_service(std::string_view service);

// The D-Bus path of the collection the "default" alias names.
Result<std::string> default_collection_path();
Result<void> lock_default_collection();
// Unlocks with the session's password, without a prompt.
Result<void> unlock_default_collection();
Result<bool> default_collection_locked();
// Stops this session's Secret Service (the daemon the session script started) and waits
// until its name has left the bus.
Result<void> stop_secret_service();
// A gnome-keyring daemon started by the test itself on the session bus, over the session's
// keyring folder and with its password, as after a restart of the user's keyring. Stopped
// when the object is destroyed.
class KeyringDaemon {
 public:
  // Waits until the daemon owns its name and the default collection is unlocked.
  static Result<std::unique_ptr<KeyringDaemon>> start();
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

 private:
  explicit KeyringDaemon(int pid) : pid_(pid) {}
  int pid_;
};

// Deletes the default collection with its items; the "default" alias then names nothing.
Result<void> delete_default_collection();

}  // namespace tovina::secret_service::testing
