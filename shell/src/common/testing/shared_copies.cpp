/*
 * Makes a uniquely named temporary folder, puts copies that every user may read and run into it,
 * and deletes it all when the object ends. The folder path is the whole state, and an empty path
 * means there is nothing to delete. That is how a folder passes from one object to another without
 * being removed on the way.
 */
#include "common/testing/shared_copies.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace tovina::testing {

namespace fs = std::filesystem;

Result<SharedCopies> SharedCopies::create() {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "tovina-shared-XXXXXX").string();
  if (ec) return fail("no temporary folder: " + ec.message());
  if (!::mkdtemp(pattern.data())) return fail("mkdtemp: " + os_error_text(errno));
  // mkdtemp makes it 0700, whatever the umask.
  if (::chmod(pattern.c_str(), 0755) != 0) {
    // The removal below may overwrite errno, so the chmod error is saved first.
    const int err = errno;
    fs::remove(pattern, ec);
    return fail("chmod: " + os_error_text(err));
  }
  return SharedCopies(fs::path(pattern));
}

// A moved-from path need not be empty, so std::exchange clears it; otherwise both destructors
// could remove the folder.
SharedCopies::SharedCopies(SharedCopies&& other) noexcept
    : folder_(std::exchange(other.folder_, {})) {}

SharedCopies::~SharedCopies() {
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

Result<fs::path> SharedCopies::add(const fs::path& file) {
  const fs::path copy = folder_ / file.filename();
  std::error_code ec;
  // Two files with the same name share one copy path, so the later one replaces the earlier.
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail("cannot copy " + file.string() + ": " + ec.message());
  if (::chmod(copy.c_str(), 0755) != 0) return fail("chmod: " + os_error_text(errno));
  return copy;
}

}  // namespace tovina::testing
