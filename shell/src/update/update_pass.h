// The owner of the update pass: the update section read once at start-up, the executable
// path read at start-up, at most one pass at a time (in this process, and across processes on
// one bundle through the pass lock), and the stop of a pass when the shell ends.
//
// One pass: build the checker, check the channel, download and verify the package, install
// it over the bundle, reply with the version, relaunch. A pass that is cancelled ends its
// transfer at once; an install that has started its moves finishes them, the call is
// answered with the installed version, and the process then ends without a relaunch. After
// an install the pass lock stays taken until the process has ended.
//
// Threads: start() on the user-interface thread; the pass runs on a worker of the app's
// runtime. cancel() is safe from any thread. The object must outlive the app's workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "platform/http/http_client.h"
#include "update/pass_lock.h"
#include "update/update_checker.h"
#include "update/updater_config.h"
#include "webview/webview.h"

namespace tovina::update {

// Replaces the bundle with the package, which must hold the program of `version`; `cancel` is
// looked at only before the moves start.
using Installer = std::function<Result<void>(
    std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
    std::string_view version, const std::atomic<bool>& cancel)>;

// The text of a second pass while one runs in this process.
inline constexpr char kPassRunningText[] = "An update is already in progress";

struct PassSettings {
  UpdaterConfig config;
  std::string app_version;
  std::filesystem::path executable;  // as read at start-up
  Installer install;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  std::optional<std::filesystem::path> lock_temp_dir;  // default: $TMPDIR, else /tmp
};

// Where the running pass is, for the page to show while it waits.
struct PassStatus {
  enum class Phase { Idle, Checking, Downloading, Installing };
  Phase phase = Phase::Idle;
  std::optional<std::string> version;  // once the channel announced one
  std::optional<std::string> notes;    // the release notes of that version, when it has any
  // The whole percentage of the package received, when the server announced its length (100
  // once installing).
  std::optional<int> percent;
};

class UpdatePass {
 public:
  explicit UpdatePass(PassSettings settings);
  UpdatePass(const UpdatePass&) = delete;
  UpdatePass& operator=(const UpdatePass&) = delete;

  // Takes over the call: refuses it with kPassRunningText while a pass runs, else runs one on
  // a worker and settles the call with null (no update), the installed version (then asks
  // the app to relaunch), or the failing step's text.
  void start(webview::App& app, webview::Invoke& call);

  // Ends the running pass and refuses every later one: its transfer stops at once, an install
  // not yet moving anything stops before it does.
  void cancel();

  // The pass itself, on the calling thread, up to the installed bundle: the installed version,
  // or nullopt when the channel offers no update. Each step and the outcome go to the log. After an
  // install the pass lock stays taken in `held`, so no other pass starts on the bundle before this
  // process has ended.
  Result<std::optional<std::string>> run(std::optional<PassLock>& held);

  // Safe from any thread.
  PassStatus status() const;
  // Whether a pass runs (or has installed and waits for the process to end). Any thread.
  bool running() const { return shared_->running.load(); }

 private:
  Result<std::optional<std::string>> run_steps(std::optional<PassLock>& held);

  struct Shared {
    std::atomic<bool> running{false};
    std::atomic<bool> cancelled{false};
    http::CancelToken transfer;
    mutable std::mutex status_mutex;  // guards status: the pass's worker and the UI thread
    PassStatus status;
  };
  void set_status(PassStatus status);
  PassSettings settings_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tovina::update
