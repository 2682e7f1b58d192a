#include "update/install_command.h"

#include <atomic>

#include "update/updater_plugin.h"

namespace tovina::update {
namespace {

// Two passes at once would replace the same bundle twice.
std::atomic<bool> g_pass_running{false};

}  // namespace

Result<std::optional<std::string>> run_update_pass(
    const UpdaterConfig& config, std::string_view app_version,
    const Result<std::filesystem::path>& executable) {
  UpdateChecker checker = TOVINA_TRY(build_checker(config, app_version, executable));
  std::optional<AvailableUpdate> update = TOVINA_TRY(check(checker));
  if (!update) return std::optional<std::string>();
  // Taken before the download, so the text names the version the signature check accepted.
  std::string version = update->version;
  TOVINA_TRY(download(
      *update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}));
  return fail("Installing updates is not supported by this build yet (version " + version +
              " was downloaded and verified)");
}

void install_available_update(webview::App& app, webview::Invoke& call) {
  if (g_pass_running.exchange(true)) {
    call.responder.reject("An update is already in progress");
    return;
  }
  webview::Responder responder = call.responder;
  const webview::AppDescription& description = app.description();
  app.runtime().spawn([responder, &description]() mutable {
    struct ClearFlag {
      ~ClearFlag() { g_pass_running.store(false); }
    } clear;
    auto outcome = [&]() -> Result<std::optional<std::string>> {
      UpdaterConfig config = TOVINA_TRY(configured_updater(description));
      return run_update_pass(config, description.version, current_executable());
    }();
    if (!outcome) {
      responder.reject(outcome.error());
    } else if (*outcome) {
      responder.resolve(**outcome);
    } else {
      responder.resolve(nullptr);
    }
  });
}

}  // namespace tovina::update
