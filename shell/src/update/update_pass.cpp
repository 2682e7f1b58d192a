#include "update/update_pass.h"

#include <utility>

#include "update/engine.h"
#include "update/pass_lock.h"

namespace tovina::update {

UpdatePass::UpdatePass(PassSettings settings) : settings_(std::move(settings)) {}

void UpdatePass::cancel() {
  shared_->cancelled.store(true);
  shared_->transfer.cancel();
}

Result<std::optional<std::string>> UpdatePass::run(std::optional<PassLock>& held) {
  if (shared_->cancelled.load()) return fail(http::kCancelledText);
  const UpdateEngine& engine = *TOVINA_TRY(update_engine());
  UpdateChecker checker = TOVINA_TRY(
      engine.build_checker(settings_.config, settings_.app_version, settings_.executable));
  checker.max_package_bytes = settings_.max_package_bytes;
  checker.cancel = &shared_->transfer;
  PassLock lock = TOVINA_TRY(PassLock::acquire(checker.bundle_path, settings_.lock_temp_dir));

  std::optional<AvailableUpdate> update = TOVINA_TRY(engine.check(checker));
  if (!update) return std::optional<std::string>();
  // Taken before the download, so the reply names the version the signature check accepted.
  std::string version = update->version;
  std::vector<std::uint8_t> package = TOVINA_TRY(engine.download(
      *update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}));
  if (!settings_.install) return fail("Installing updates is not supported by this build");
  TOVINA_TRY(settings_.install(package, update->bundle_path, version, shared_->cancelled));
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
    // The bundle is replaced: no second pass in this process, and the lock stays taken (held
    // by this worker, which never returns) until the process has ended.
    // The shell is ending (the user quit during the install's moves): the new version starts
    // next time, not now.
    if (shared->cancelled.load()) return;
    // The answer goes to the bridge first; the relaunch then waits for the page to take it.
    responder.resolve(**outcome);
    app.relaunch();
  });
}

}  // namespace tovina::update
