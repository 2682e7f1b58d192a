// Whether this installation updates itself, and from where: the build's update section, the
// package marker in the bundle and the administrator's settings (app/system_settings.h).
//
// An installation a package manager owns (the file `packaged-by` beside the executable) never
// replaces itself: the package manager would find its files changed under it. An
// administrator may switch self-update off, or send it to a mirror of the channel; the
// signing key stays the build's.
//
// Threads: reads two small files; call it from the pass's worker, never the UI thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/system_settings.h"
#include "common/result.h"
#include "update/updater_config.h"

namespace tovina::update {

inline constexpr std::string_view kPackageMarkerName = "packaged-by";
inline constexpr char kManagedByPackageText[] =
    "Updates for this installation are managed by its package";

// The update section this pass uses, or the text that says why there is no pass: the package
// marker, then the administrator's switch, then a mirror that is not an https URL.
Result<UpdaterConfig> config_for_pass(const UpdaterConfig& built_in,
                                      const std::filesystem::path& executable,
                                      const app::SystemSettings& system);

}  // namespace tovina::update
