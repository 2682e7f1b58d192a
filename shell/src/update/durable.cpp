#include "update/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tovina::update {
namespace fs = std::filesystem;
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Result<void> sync_file_system(const fs::path& root) {
  Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::syncfs(fd.get()) != 0) return fail(os_error_text(errno));
  return {};
}

// Every regular file and folder below root, root last; links need no flush of their own, the
// folder holding them records them.
Result<std::vector<fs::path>> tree_entries(const fs::path& root) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_regular_file(st) || fs::is_directory(st)) entries.push_back(it->path());
  }
  if (ec) return fail(os_error_text(ec.value()));
  entries.push_back(root);
  return entries;
}

}  // namespace

Result<void> flush_tree(const fs::path& root, Flush how) {
  if (how == Flush::none) return {};
  if (how == Flush::file_system) return sync_file_system(root);
  const std::vector<fs::path> entries = TOVINA_TRY(tree_entries(root));
  bool unopened = false;
  // Two rounds: the first starts every file's write-back, so the disk is given all of them
  // together; the second waits for each and commits its metadata.
  for (const bool wait : {false, true}) {
    for (const fs::path& entry : entries) {
      Fd fd(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
      if (fd.get() < 0) {
        if (errno != EACCES) return fail(os_error_text(errno));
        unopened = true;
        continue;
      }
      if (wait) {
        if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
      } else {
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
      }
    }
  }
  if (unopened) return sync_file_system(root);
  return {};
}

Result<void> flush_folder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace tovina::update
