// The update service as a plug-in of the webview shell, named "updater".
//
// initialize() reads and validates the manifest's update section; an invalid section fails
// the application build with the section reader's text. The plug-in's page script adds a
// read-only `updater` member to the injected script interface; its commands are granted to
// no page, and handle() refuses any that arrive.
//
// Threads: the shell calls every member on the user-interface thread.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "update/updater_config.h"
#include "webview/webview.h"

namespace tovina::update {

std::unique_ptr<webview::Plugin> make_updater_plugin();

// The page script of the plug-in.
std::string updater_init_script();

// The update section of the application, read and validated afresh. Safe from any thread
// (the description is immutable).
Result<UpdaterConfig> configured_updater(const webview::AppDescription& description);

}  // namespace tovina::update
