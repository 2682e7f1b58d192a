// The folder an update replaces, from the executable's path.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tovina::update {

// The application bundle when the executable lies in ".../Contents/MacOS", otherwise the
// executable's folder. Fails with "Failed to determine updater package extract path." when a
// parent is missing.
Result<std::filesystem::path> bundle_path_for(const std::filesystem::path& executable);

}  // namespace tovina::update
