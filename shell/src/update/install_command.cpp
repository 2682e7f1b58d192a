#include "update/install_command.h"

#include "manifest/context.h"
#include "update/update_pass.h"
#include "update/updater_plugin.h"

namespace tovina::update {

void install_available_update(webview::App& app, webview::Invoke& call) {
  if (!manifest::self_update_built_in()) {
    call.responder.reject(kUpdatesManagedByPackageText);
    return;
  }
  UpdatePass* pass = update_pass_of(app);
  if (pass == nullptr) {
    call.responder.reject("The update service is not set up in this shell");
    return;
  }
  pass->start(app, call);
}

}  // namespace tovina::update
