#include "common/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tovina {
namespace {

Result<void> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    // A write that takes nothing and reports no error cannot finish the file.
    if (n == 0) return fail(os_error_text(EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  const int synced = ::fsync(fd);
  const int code = errno;
  ::close(fd);
  if (synced != 0) return fail(os_error_text(code));
  return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          mode_t mode) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A name of its own beside the target: a temporary left by an earlier crash is never
  // reused, and a link planted under a fixed name is never followed (mkostemp uses O_EXCL).
  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  auto discard = [&](int code) {
    ::unlink(temp.c_str());
    return fail(os_error_text(code));
  };
  // mkostemp makes it 0600.
  if (mode != 0600 && ::fchmod(fd, mode) != 0) {
    const int code = errno;
    ::close(fd);
    return discard(code);
  }
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return written;
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return discard(code);
  }
  if (::close(fd) != 0) return discard(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);
  return sync_folder(folder);
}

}  // namespace tovina
