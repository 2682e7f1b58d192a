#include "update/update_pass.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "update/engine.h"
#include "update/pass_lock.h"

namespace tovina::update {

std::string progress_script(std::string_view version, std::optional<int> percent) {
  // JSON texts are JavaScript literals: the version cannot end the string it is put in.
  const nlohmann::json detail = {{"version", std::string(version)},
                                 {"percent", percent ? nlohmann::json(*percent) : nullptr}};
  return "window.dispatchEvent(new CustomEvent(" + nlohmann::json(kProgressEvent).dump() +
         ", {detail: " + detail.dump() + "}));";
}

UpdatePass::UpdatePass(PassSettings settings) : settings_(std::move(settings)) {}

void UpdatePass::cancel() {
  shared_->cancelled.store(true);
  shared_->transfer.cancel();
}

Result<std::optional<std::string>> UpdatePass::run(std::optional<PassLock>& held,
                                                   const DownloadProgress& progress) {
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

  std::uint64_t received = 0;
  std::optional<std::optional<int>> told;
  std::vector<std::uint8_t> package = TOVINA_TRY(engine.download(
      *update,
      [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        if (!progress) return;
        received += chunk;
        std::optional<int> percent;
        if (total && *total > 0) {
          percent = static_cast<int>(std::min<std::uint64_t>(received, *total) * 100 / *total);
        }
        if (told && *told == percent) return;
        told = percent;
        progress(version, percent);
      },
      [] {}));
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
  const std::string label = call.window_label;
  app.runtime().spawn([this, shared = shared_, responder, &app, label]() mutable {
    std::optional<PassLock> held;
    auto outcome = run(held, [&app, label](const std::string& version, std::optional<int> percent) {
      const std::string script = progress_script(version, percent);
      app.runtime().post_to_main([&app, label, script] {
        if (auto window = app.get_window(label)) (void)window->eval(script);
      });
    });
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
