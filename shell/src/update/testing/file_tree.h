// Test and benchmark support: a folder tree written down as text, to compare trees before and
// after an operation and against what a package holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovina::update::testing {

// One line per entry below `root`, sorted by path: the path relative to `root`, its kind
// (folder, file, link, other), its permission bits, and for files their modification time,
// size and a digest of the content, for links their target and modification time. Folder
// times are left out (making and removing work folders changes them). Links are not
// followed. Empty when `root` does not exist.
std::string describe_tree(const std::filesystem::path& root);

// The names in a folder, sorted, one per line.
std::string list_folder(const std::filesystem::path& folder);

// Writes `data` to `path` (replacing it), creating parent folders; aborts on failure.
void write_file(const std::filesystem::path& path, std::string_view data);

}  // namespace tovina::update::testing
