#include "update/pass_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovina::update {
namespace {

// FNV-1a: a stable short name for a bundle path, nothing more.
std::uint64_t name_hash(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::filesystem::path system_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && *t == '/') return t;
  return "/tmp";
}

int open_lock_file(const std::filesystem::path& path) {
  // No symbolic link is followed: in a shared temporary folder the name could be anyone's.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The parent cannot take a file of ours: another place is fine. Anything else is a fault.
bool try_elsewhere(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

Result<PassLock> PassLock::acquire(const std::filesystem::path& bundle,
                                   const std::optional<std::filesystem::path>& temp_dir) {
  std::filesystem::path path =
      bundle.parent_path() /
      (std::string(".").append(bundle.filename().string()).append(".update-lock"));
  int fd = open_lock_file(path);
  if (fd < 0 && try_elsewhere(errno)) {
    char name[96];
    std::snprintf(name, sizeof name, "tovina-desktop-update-%u-%016llx.lock",
                  static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(name_hash(bundle.string())));
    path = temp_dir.value_or(system_temp_dir()) / name;
    fd = open_lock_file(path);
  }
  if (fd < 0) {
    return fail("The update lock " + path.string() + " cannot be used: " + os_error_text(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(kPassLockedText);
    return fail("The update lock " + path.string() + " cannot be used: " + os_error_text(err));
  }
  return PassLock(fd, std::move(path));
}

PassLock::~PassLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tovina::update
