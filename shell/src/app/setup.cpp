/*
 * Logs the running build and its server address, sends the main window to that address, then sets
 * the menu. One resolve_server_address result serves both the log line and the navigation, so the
 * two cannot disagree. Only setting the menu decides what setup returns.
 */
#include "app/setup.h"

#include "app/menu.h"
#include "app/server_config.h"
#include "app/system_settings.h"
#include "app/windows.h"
#include "platform/log/log.h"
#include "platform/url/url.h"

namespace tovina::app {

namespace {

// What an administrator reads first: which build runs, and which server it was sent to.
void log_start(webview::App& app, const std::optional<ServerAddress>& address) {
  for (const auto& file : read_system_settings().unreadable) {
    log::warning("settings", "Ignored " + file.string() +
                                 ": not a JSON object with members of the documented types");
  }
  const std::string started = "Tovina Desktop " + app.description().version + " started";
  if (!address) {
    log::info("start", started + "; no server address is set, the main window shows the settings");
    return;
  }
  log::info("start", started + "; server address " + log::loggable_url(address->url) + " from " +
                         describe_source(*address));
}

}  // namespace

Result<void> setup(webview::App& app) {
  const auto resolved = resolve_server_address(app);
  // Logged before the address is parsed, so one that does not parse still shows in the log
  // together with its source.
  log_start(app, resolved);
  if (resolved) {
    if (auto parsed = url::parse(resolved->url)) {
      // A missing window or a failed navigation must not keep the menu from being set below.
      if (auto main = app.get_window(kMainWindow)) (void)main->navigate(parsed->href());
    }
  }
  return app.set_menu(app_menu());
}

}  // namespace tovina::app
