/*
 * Runs the start-up steps one after another, each stopping at its first failure so that nothing
 * later runs, and hands menu events over to the main loop.
 */
#include "webview/app_start.h"

#include <string_view>
#include <utility>

namespace tovina::webview {

Result<void> initialize_plugins(App& app, std::vector<std::unique_ptr<Plugin>>& plugins,
                                const AppDescription& description) {
  for (auto& plugin : plugins) {
    const std::string config(description.plugin_section(plugin->name()).value_or(""));
    TOVINA_TRY(plugin->initialize(app, config));
  }
  return {};
}

Result<void> open_windows_and_set_up(App& app, const std::vector<WindowConfig>& windows,
                                     const SetupHook& setup) {
  for (const WindowConfig& config : windows) {
    // Configurations not marked for creation are passed over without an error.
    if (config.create) TOVINA_TRY(app.create_window(config));
  }
  if (setup) TOVINA_TRY(setup(app));
  return {};
}

void post_menu_event(App& app, std::weak_ptr<void> alive,
                     const std::vector<MenuListener>& listeners, std::string id) {
  app.runtime().post_to_main([&app, alive = std::move(alive), &listeners, id = std::move(id)] {
    // The task holds the application and the listeners by reference, so this test has to come
    // before either is touched.
    if (!alive.lock()) return;
    const MenuEvent event{id};
    for (const MenuListener& listener : listeners) {
      if (listener) listener(app, event);
    }
  });
}

}  // namespace tovina::webview
