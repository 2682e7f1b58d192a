// What both backends do when the application is built and when its loop is ready, in the same
// order: the plug-ins first, each with its manifest section; then the windows the definition
// marks for creation, in order; then the application's setup hook. And how a menu event
// reaches the listeners: from the loop, never from inside the toolkit's activation, so a
// listener may rebuild the menu or close the window that held the item.
//
// Threads: main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::webview {

// Each plug-in's initialize with the JSON text of its section (empty when absent), in
// registration order; the first failure is returned.
Result<void> initialize_plugins(App& app, std::vector<std::unique_ptr<Plugin>>& plugins,
                                const AppDescription& description);

// Creates the windows marked for creation, then runs the setup hook; the first failure is
// returned (the backend reports it with kSetupFailedText and ends with status 1).
Result<void> open_windows_and_set_up(App& app, const std::vector<WindowConfig>& windows,
                                     const SetupHook& setup);

// Posts the menu event to the loop, which delivers it to every listener unless `alive` has
// expired by then. `listeners` must live as long as `alive`.
void post_menu_event(App& app, std::weak_ptr<void> alive,
                     const std::vector<MenuListener>& listeners, std::string id);

}  // namespace tovina::webview
