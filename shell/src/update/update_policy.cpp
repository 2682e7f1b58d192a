/*
 * Derives the section one pass uses from the build's: the refusals come first, then a copy is
 * changed, so the built-in section stays as it was for later passes.
 */
#include "update/update_policy.h"

#include <system_error>

#include "platform/i18n/i18n.h"

namespace tovina::update {

Result<UpdaterConfig> config_for_pass(const UpdaterConfig& built_in,
                                      const std::filesystem::path& executable,
                                      const app::SystemSettings& system) {
  std::error_code ec;
  if (std::filesystem::exists(executable.parent_path() / kPackageMarkerName, ec)) {
    return fail(kManagedByPackageText);
  }
  // An unset switch leaves updates on; only an explicit false refuses.
  if (system.updates && !system.updates->value) return fail(_(app::kUpdatesOffByAdministratorText));
  UpdaterConfig config = built_in;
  if (system.update_endpoint) {
    const std::string& text = system.update_endpoint->value;
    auto endpoint = url::parse(text);
    if (!endpoint || endpoint->scheme() != "https") {
      return fail("The update endpoint your administrator set in " +
                  system.update_endpoint->file.string() + " is not an https address: " + text);
    }
    // Replaces the whole list, so the built-in endpoints are no fallback for the mirror.
    config.endpoints = {std::move(*endpoint)};
  }
  return config;
}

}  // namespace tovina::update
