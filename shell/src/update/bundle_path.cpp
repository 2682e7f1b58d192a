/*
 * Starts from the executable's folder and climbs two levels inside a bundle:
 * /Applications/A.app/Contents/MacOS/a gives /Applications/A.app, while /opt/a/run gives /opt/a.
 */
#include "update/bundle_path.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovina::update {

Result<std::filesystem::path> bundle_path_for(const std::filesystem::path& executable) {
  constexpr std::string_view kNoPath = "Failed to determine updater package extract path.";
  // Rejects a bare name such as "run", which has no parent, and a path ending in a slash, which
  // has no filename.
  if (!executable.has_filename() || !executable.has_parent_path()) return fail(kNoPath);
  std::filesystem::path folder = executable.parent_path();
  if (folder.string().find("Contents/MacOS") == std::string::npos) return folder;
  // Inside a macOS bundle the folder is <bundle>/Contents/MacOS.
  auto parent_of = [](const std::filesystem::path& p) -> std::optional<std::filesystem::path> {
    if (!p.has_relative_path()) return std::nullopt;  // a root has no parent
    std::filesystem::path up = p.parent_path();
    // For the relative path Contents/MacOS/a the second climb ends here, giving an error instead
    // of an empty path.
    if (up.empty()) return std::nullopt;
    return up;
  };
  auto contents = parent_of(folder);
  if (!contents) return fail(kNoPath);
  auto bundle = parent_of(*contents);
  if (!bundle) return fail(kNoPath);
  return *bundle;
}

}  // namespace tovina::update
