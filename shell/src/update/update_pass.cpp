#include "update/update_pass.h"

#include <algorithm>
#include <utility>

#include "platform/log/log.h"
#include "update/engine.h"
#include "update/pass_lock.h"
#include "update/update_policy.h"

namespace tovina::update {

UpdatePass::UpdatePass(PassSettings settings) : settings_(std::move(settings)) {}

void UpdatePass::cancel() {
  shared_->cancelled.store(true);
  shared_->transfer.cancel();
}

PassStatus UpdatePass::status() const {
  std::lock_guard lock(shared_->status_mutex);
  return shared_->status;
}

void UpdatePass::set_status(PassStatus status) {
  std::lock_guard lock(shared_->status_mutex);
  shared_->status = std::move(status);
}

Result<std::optional<std::string>> UpdatePass::run(std::optional<PassLock>& held) {
  log::info("update", "Update check started (running " + settings_.app_version + ")");
  set_status({PassStatus::Phase::Checking, std::nullopt, std::nullopt, std::nullopt});
  auto outcome = run_steps(held);
  // An installed pass ends in the relaunch; the page keeps what it was told last.
  if (!outcome || !*outcome) set_status({});
  if (!outcome) log::warning("update", "Update failed: " + outcome.error());
  return outcome;
}

Result<std::optional<std::string>> UpdatePass::run_steps(std::optional<PassLock>& held) {
  if (shared_->cancelled.load()) return fail(http::kCancelledText);
  // Read afresh for every pass, before the engine loads: an administrator's change applies at
  // once, and a pass that may not run loads nothing.
  const UpdaterConfig config = TOVINA_TRY(
      config_for_pass(settings_.config, settings_.executable, app::read_system_settings()));
  const UpdateEngine& engine = *TOVINA_TRY(update_engine());
  UpdateChecker checker =
      TOVINA_TRY(engine.build_checker(config, settings_.app_version, settings_.executable));
  checker.max_package_bytes = settings_.max_package_bytes;
  checker.cancel = &shared_->transfer;
  PassLock lock = TOVINA_TRY(PassLock::acquire(checker.bundle_path, settings_.lock_temp_dir));

  for (const auto& endpoint : config.endpoints) {
    log::debug("update", "Asking the update channel " + log::loggable_url(endpoint.href()));
  }
  std::optional<AvailableUpdate> update = TOVINA_TRY(engine.check(checker));
  if (!update) {
    log::info("update",
              "No update: the channel offers nothing newer than " + settings_.app_version);
    return std::optional<std::string>();
  }
  // Taken before the download, so the reply names the version the signature check accepted.
  std::string version = update->version;
  log::info("update", "Update " + version + " found; downloading " +
                          log::loggable_url(update->download_url.href()));
  set_status({PassStatus::Phase::Downloading, version, update->notes, std::nullopt});
  // Each new whole percentage of an announced length goes to the status the page reads.
  std::uint64_t received = 0;
  std::optional<int> told;
  std::vector<std::uint8_t> package = TOVINA_TRY(engine.download(
      *update,
      [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        received += chunk;
        if (!total || *total == 0) return;
        const int percent =
            static_cast<int>(std::min<std::uint64_t>(received, *total) * 100 / *total);
        if (told == percent) return;
        told = percent;
        set_status({PassStatus::Phase::Downloading, version, update->notes, percent});
      },
      [] {}));
  log::info("update", "Update " + version + " downloaded (" + std::to_string(package.size()) +
                          " bytes) and its signature verified");
  if (!settings_.install) return fail("Installing updates is not supported by this build");
  log::info("update", "Installing update " + version + " into " + update->bundle_path.string());
  set_status({PassStatus::Phase::Installing, version, update->notes,
              told ? std::optional<int>(100) : std::nullopt});
  TOVINA_TRY(settings_.install(package, update->bundle_path, version, shared_->cancelled));
  log::info("update", "Update " + version + " installed; the shell relaunches");
  held.emplace(std::move(lock));
  return std::optional<std::string>(std::move(version));
}

void UpdatePass::start(webview::App& app, webview::Invoke& call) {
  if (shared_->running.exchange(true)) {
    call.responder.reject(kPassRunningText);
    return;
  }
  webview::Responder responder = call.responder;
  app.runtime().spawn([this, shared = shared_, responder, &app]() mutable {
    std::optional<PassLock> held;
    auto outcome = run(held);
    if (!outcome || !*outcome) {
      // Over without an install: a new pass may start once the call is answered.
      shared->running.store(false);
      if (!outcome) {
        responder.reject(outcome.error());
      } else {
        responder.resolve(nullptr);
      }
      return;
    }
    // The bundle is replaced: no second pass in this process, and the lock stays taken until
    // the process has ended, whether it relaunches or not.
    std::move(*held).hold_until_exit();
    // The answer goes to the bridge first; the relaunch then waits for the page to take it.
    responder.resolve(**outcome);
    // The shell is ending (the user quit during the install's moves): the new version starts
    // next time, not now.
    if (shared->cancelled.load()) return;
    app.relaunch();
  });
}

}  // namespace tovina::update
