/*
 * Builds the File menu and carries out its choices. The ids in app_menu are the texts
 * on_menu_event compares, so both must change together; an unknown id does nothing.
 */
#include "app/menu.h"

#include "app/windows.h"
#include "platform/i18n/i18n.h"

namespace tovina::app {

webview::Menu app_menu() {
  webview::Submenu file;
  file.title = _("File");
  file.enabled = true;
  file.items = {
      {"print", _("Print main window"), true, "CmdOrCtrl+P"},
      {"open_settings", _("Server settings\u2026"), true, std::nullopt},
      {"reload", _("Reload"), true, "CmdOrCtrl+R"},
      {"quit", _("Quit Tovina"), true, "CmdOrCtrl+Q"},
  };
  return webview::Menu{{file}};
}

void on_menu_event(webview::App& app, const webview::MenuEvent& event) {
  const std::string& id = event.id;
  if (id == "quit") {
    // Exits with status 0 once the pages have let go: unsaved work is asked about first.
    app.request_exit(0);
  } else if (id == "print") {
    // Without a main window there is nothing to print and the choice is dropped; a failure of eval
    // is ignored as well.
    if (auto main = app.get_window(kMainWindow)) (void)main->eval(kPrintScript);
  } else if (id == "reload") {
    if (auto main = app.get_window(kMainWindow)) (void)main->reload();
  } else if (id == "open_settings") {
    open_settings(app);
  }
}

}  // namespace tovina::app
