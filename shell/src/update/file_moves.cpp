/*
 * Wraps the rename system calls so that each returns 0 or the errno.
 */
#include "update/file_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace tovina::update {

int exchange_paths(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                         : errno;
}

int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL is how a file system without RENAME_NOREPLACE answers; other errors, EEXIST among them,
  // are final.
  if (errno != EINVAL) return errno;
  struct stat st;
  // lstat does not follow links, so even a dangling symlink counts as occupied.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename_path(from, to);
}

}  // namespace tovina::update
