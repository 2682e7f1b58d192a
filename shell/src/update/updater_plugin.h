// The update service as a plug-in of the webview shell, named "updater".
//
// initialize() reads and validates the manifest's update section once and sets up the
// application's update pass owner with it and the executable path read at start-up; an
// invalid section fails the application build with the section reader's text. The plug-in's
// page script adds a read-only `updater` member to the injected script interface; its
// commands are granted to no page, and handle() refuses any that arrive. When the event loop
// ends, a running pass is cancelled.
//
// Threads: the shell calls every member on the user-interface thread; update_pass_of too.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "update/update_pass.h"
#include "update/updater_config.h"
#include "webview/webview.h"

namespace tovina::update {

// The shell's plug-in: the bundle installer, this build's package cap, and at start-up the
// removal of work folders a killed install left behind. The second form is for tests of the
// pass's rules: another installer and cap, and nothing removed at start-up.
std::unique_ptr<webview::Plugin> make_updater_plugin();
std::unique_ptr<webview::Plugin> make_updater_plugin(Installer installer,
                                                     std::uint64_t max_package_bytes);

// The page script of the plug-in.
std::string updater_init_script();

// The pass owner of the app whose updater plug-in is initialised, or nullptr.
UpdatePass* update_pass_of(const webview::App& app);

}  // namespace tovina::update
