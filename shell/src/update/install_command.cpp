/*
 * Both functions go through the pass owner that update_pass_of finds for the application: one
 * hands it the page's call, the other reports its status as JSON.
 */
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
  // From here the pass answers the call, so nothing after this may settle it.
  pass->start(app, call);
}

webview::Json update_status(webview::App& app) {
  const UpdatePass* pass = update_pass_of(app);
  // Read once, so the four fields below come from one status() result.
  const PassStatus s = pass != nullptr ? pass->status() : PassStatus{};
  // Indexed by the phase's numeric value: keep the order of PassStatus::Phase, and add a name here
  // for each new phase, or the lookup reads past the end.
  constexpr const char* kPhases[] = {"idle", "checking", "downloading", "installing"};
  const auto text = [](const std::optional<std::string>& v) {
    return v ? webview::Json(*v) : webview::Json(nullptr);
  };
  return {{"phase", kPhases[static_cast<int>(s.phase)]},
          {"version", text(s.version)},
          {"notes", text(s.notes)},
          {"percent", s.percent ? webview::Json(*s.percent) : webview::Json(nullptr)}};
}

}  // namespace tovina::update
