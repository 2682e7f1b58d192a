/*
 * Hands the page's call to the application's update pass, or rejects it at once when there is
 * none.
 */
#include "update/install_command.h"

#include "update/update_pass.h"
#include "update/updater_plugin.h"

namespace tovina::update {

void install_available_update(webview::App& app, webview::Invoke& call) {
  UpdatePass* pass = update_pass_of(app);
  if (pass == nullptr) {
    call.responder.reject("The update service is not set up in this shell");
    return;
  }
  pass->start(app, call);
}

}  // namespace tovina::update
