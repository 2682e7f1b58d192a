// The file-system calls the installer's moves are made of, as plain functions returning 0
// or the errno, so a test can put its own in their place (FileSystemOps).
//
// Threads: safe from any thread.
#pragma once

#include <filesystem>

namespace tovina::update {

// Exchanges the two paths atomically (renameat2 with RENAME_EXCHANGE).
int exchange_paths(const std::filesystem::path& from, const std::filesystem::path& to);

// rename(2).
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` only if nothing is at `to` (renameat2 with RENAME_NOREPLACE, or, on
// a file system without it, a check followed by rename).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovina::update
