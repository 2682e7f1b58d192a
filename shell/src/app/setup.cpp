/*
 * Loads the configured address if there is one, then sets the menu, whose result becomes the
 * hook's own.
 */
#include "app/setup.h"

#include "app/menu.h"
#include "app/server_config.h"
#include "app/windows.h"
#include "platform/url/url.h"

namespace tovina::app {

Result<void> setup(webview::App& app) {
  if (auto address = configured_server_url(app)) {
    if (auto parsed = url::parse(*address)) {
      // The parser's normalized form is loaded, not the configured text.
      if (auto main = app.get_window(kMainWindow)) (void)main->navigate(parsed->href());
    }
  }
  return app.set_menu(app_menu());
}

}  // namespace tovina::app
