// The page command `install_available_update`: one update pass, run as a task on the
// application's async runtime.
//
// Threads: install_available_update is called on the user-interface thread and returns at
// once; the pass runs on a worker and settles the call through its (thread-safe) responder.
// Only one pass runs at a time in the process; a second call meanwhile is refused with
// "An update is already in progress".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/downloader.h"
#include "update/update_checker.h"
#include "update/updater_config.h"
#include "webview/webview.h"

namespace tovina::update {

// One pass up to the verified package: nullopt when there is no update. Replacing the
// bundle is not built yet, so a verified package ends the pass with "Installing updates is
// not supported by this build yet (version {} was downloaded and verified)". Every other
// failure carries its step's text unchanged. Blocks on the network.
Result<std::optional<std::string>> run_update_pass(const UpdaterConfig& config,
                                                   std::string_view app_version,
                                                   const Result<std::filesystem::path>& executable);

// Takes over the call: resolves null when there is no update, rejects with the pass's text.
void install_available_update(webview::App& app, webview::Invoke& call);

}  // namespace tovina::update
