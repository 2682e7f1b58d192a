// Folders and files only their user may read: the website data (cookies, storage), the
// caches and the single-instance claim. Modes are set when an entry is made and tightened
// when it exists with more, so nothing depends on the process's umask.
//
// Threads: any; these are plain file-system calls.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tovina::webview {

// Makes `folder` and its missing parents with mode 0700; an existing `folder` that is wider
// is tightened to 0700 (its parents are left as they are). Fails when `folder` is not a
// folder of this user (a file, a symlink, another owner).
Result<void> ensure_private_folder(const std::filesystem::path& folder);

// Makes `file` empty with mode 0600 unless it exists; an existing one is tightened to 0600.
// Never follows a symlink and never truncates.
Result<void> ensure_private_file(const std::filesystem::path& file);

// Tightens what lies below `root`, without following symlinks: folders to 0700 at most,
// everything else to 0600 at most (an executable bit of a file is dropped too). Returns how
// many entries it changed.
int tighten_tree(const std::filesystem::path& root);

}  // namespace tovina::webview
