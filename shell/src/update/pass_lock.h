// The lock that keeps two update passes off one bundle, also when they run in two shell
// processes: an exclusive flock on a lock file beside the bundle, held until the pass ends or
// the process does.
//
// The lock file is `.<bundle name>.update-lock` in the bundle's parent folder; when that folder
// cannot take it (a root-owned install), `tovina-desktop-update-<uid>-<hash of the bundle
// path>.lock` in the system temporary folder ($TMPDIR, else /tmp). The file stays: removing a
// lock file while another process may be opening it would let two passes hold "the" lock.
//
// Threads: a PassLock belongs to the thread of its pass.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace tovina::update {

// The text of a pass refused because another process holds the lock.
inline constexpr char kPassLockedText[] =
    "Another Tovina Desktop window is already installing an update of this app; try again "
    "when it has finished";

class PassLock {
 public:
  // Takes the lock without waiting. Fails with kPassLockedText when another holder has it,
  // or with "The update lock {path} cannot be used: {os error}".
  static Result<PassLock> acquire(
      const std::filesystem::path& bundle,
      const std::optional<std::filesystem::path>& temp_dir = std::nullopt);

  PassLock(PassLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
  }
  PassLock& operator=(PassLock&&) = delete;
  PassLock(const PassLock&) = delete;
  ~PassLock();

  const std::filesystem::path& path() const { return path_; }

  // Keeps the lock until the process ends, with nothing left to release it: for a pass that
  // has replaced the bundle, after which no other pass may start on it from this process or
  // another before this one is gone. (The descriptor is close-on-exec: a relaunched process
  // does not inherit it.)
  void hold_until_exit() && { fd_ = -1; }

 private:
  PassLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace tovina::update
