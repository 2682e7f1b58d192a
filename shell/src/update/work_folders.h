// The installer's work folders: where they may be made (on the bundle's own mount, so the
// final moves are renames), how they are named and made, and how they go away.
//
// Threads: safe from any thread; everything blocks on the file system.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::update {

// The bundle path without a trailing separator, and its parent folder.
std::filesystem::path tidy_bundle_path(const std::filesystem::path& bundle);

// The system temporary folder (`temp_dir`, else $TMPDIR, else /tmp), then the bundle's parent.
std::vector<std::filesystem::path> work_base_candidates(
    const std::filesystem::path& bundle, const std::optional<std::filesystem::path>& temp_dir);

// The first candidate on the bundle's device from which a folder can be renamed into the
// bundle's parent. Two mount points of one file system (a bind mount) share a device id yet
// refuse such a rename with EXDEV, so each candidate is probed with an empty folder. A
// probe that cannot be made, or a rename refused for want of rights, does not disqualify a
// candidate: the privileged step may still do the moves. Fails with the mount-point text.
Result<std::filesystem::path> choose_work_base(
    const std::filesystem::path& bundle, dev_t bundle_device,
    const std::vector<std::filesystem::path>& candidates);

// Six characters of [A-Za-z0-9] from the kernel's random source.
std::string random_suffix();

// Makes `<base>/<prefix><six random characters>` with mode 0700, never an existing one.
// Fails with the operating system's text.
Result<std::filesystem::path> make_work_folder(const std::filesystem::path& base,
                                               std::string_view prefix);

// Removes the tree, also when it holds read-only folders; errors are ignored. Never follows
// a symbolic link.
void remove_tree(const std::filesystem::path& path);

}  // namespace tovina::update
