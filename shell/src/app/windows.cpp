/*
 * Describes the settings window and opens it, using the label to find one that is already there.
 */
#include "app/windows.h"

namespace tovina::app {

webview::WindowConfig settings_window_config() {
  webview::WindowConfig w;
  w.label = std::string(kSettingsWindow);
  w.url = "index.html";
  w.title = std::string(kSettingsTitle);
  w.width = 520;
  w.height = 640;
  w.min_width = 420;
  w.min_height = 520;
  return w;
}

void open_settings(webview::App& app) {
  if (auto settings = app.get_window(kSettingsWindow)) {
    (void)settings->show();
    (void)settings->set_focus();
    // Without this return, a second window with the same label would be requested.
    return;
  }
  (void)app.create_window(settings_window_config());
}

}  // namespace tovina::app
