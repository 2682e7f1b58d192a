// Putting what the installer wrote on disk before it is made visible: a power cut after the
// bundle's moves must not find the moved folder's files still empty in the page cache.
//
// Threads: safe from any thread; everything blocks on the disk.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tovina::update {

enum class Flush {
  each_file,    // fsync of every file and folder of the tree
  file_system,  // one syncfs of the tree's file system (the installer's default)
  none,         // nothing: only for the installer benchmark's comparison
};

// Flushes every file and folder below `root` (and `root`) as `how` says. each_file first
// starts the write-back of every file, then waits for each, so the disk sees them together; a
// file or folder it cannot open (no read permission) makes it end with a syncfs. Fails with
// the system's text when the disk reports an error.
Result<void> flush_tree(const std::filesystem::path& root, Flush how);

// fsync of one folder, so the entries just renamed in or out of it are on disk.
Result<void> flush_folder(const std::filesystem::path& folder);

}  // namespace tovina::update
