/*
 * Looks up the main window afresh on each call, so a window closed earlier yields a failure text.
 */
#include "commands/print.h"

#include "app/windows.h"

namespace tovina::commands {

Result<void> print_main_window(webview::App& app) {
  auto main = app.get_window(app::kMainWindow);
  if (!main) return fail("Main window is not available");
  if (auto r = main->eval(app::kPrintScript); !r) return fail("runtime error: " + r.error());
  return {};
}

}  // namespace tovina::commands
