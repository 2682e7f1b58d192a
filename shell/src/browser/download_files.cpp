/*
 * Carries a download from its temporary name to its final one without replacing anything. A caller
 * makes the folder, takes a fresh temporary path, has the file written there, and calls
 * place_download, which tries numbered names until a move succeeds. The kernel refuses a taken
 * name during the move itself, so no separate check can go out of date. Leftover temporaries are
 * recognised by name and age.
 */
#include "browser/download_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "browser/download_names.h"
#include "browser/private_files.h"

namespace tovina::webview::downloads {
namespace {

// Bounds the search: the plain name and then (1) to (9999).
constexpr unsigned kMaxNumberedForms = 10000;

// 0 when `from` now has the name `to`, else errno; EEXIST when `to` exists.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Result<void> ensure_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(os_error_text(error.value()));
  // Covers a path that exists but is no folder, should create_directories report no error for it.
  if (!std::filesystem::is_directory(folder, error)) return fail(os_error_text(ENOTDIR));
  return {};
}

std::filesystem::path fresh_temporary_path(const std::filesystem::path& folder) {
  // One generator per thread, so concurrent calls need no lock.
  static thread_local std::mt19937_64 random(std::random_device{}());
  for (;;) {
    std::filesystem::path candidate = folder / temporary_name(random());
    std::error_code error;
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
      return candidate;
    }
  }
}

Result<std::filesystem::path> place_download(const std::filesystem::path& temporary,
                                             const std::filesystem::path& folder,
                                             std::string_view name) {
  // WebKit wrote it under the shell's private mask; the finished file is the user's, with the
  // mode their own mask gives a new file.
  (void)::chmod(temporary.c_str(), user_file_mode());
  for (unsigned n = 0; n < kMaxNumberedForms; ++n) {
    std::filesystem::path target = folder / numbered_name(name, n);
    const int error = move_without_replacing(temporary, target);
    if (error == 0) return target;
    // Only a taken name is worth another number; an error such as a missing folder would come back
    // for every one.
    if (error != EEXIST) return fail(os_error_text(error));
  }
  return fail("no free name for " + std::string(name));
}

void remove_temporary(const std::filesystem::path& temporary) {
  if (temporary.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
}

void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::filesystem::file_time_type older_than) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  for (const auto& entry : it) {
    if (!is_temporary_name(entry.path().filename().string())) continue;
    std::error_code e;
    if (!entry.is_regular_file(e) || e) continue;
    // On failure last_write_time returns the earliest possible time, which would pass as stale;
    // the check of e after the comparison keeps such a file.
    if (entry.last_write_time(e) < older_than && !e) std::filesystem::remove(entry.path(), e);
  }
}

}  // namespace tovina::webview::downloads
