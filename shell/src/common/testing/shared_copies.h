// Test support: copies of programs and scripts in a folder every user may enter, for a test
// that runs them as another user. The build and source trees may sit below a folder only their
// owner can enter (as /root is on Debian), where another user could not start them.
//
// For tests only; one thread. The folder and the copies are removed with the object.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tovina::testing {

class SharedCopies {
 public:
  // Makes the folder (mode 0755) in the system's temporary folder.
  static Result<SharedCopies> create();
  ~SharedCopies();
  SharedCopies(SharedCopies&& other) noexcept;
  SharedCopies& operator=(SharedCopies&&) = delete;
  SharedCopies(const SharedCopies&) = delete;
  SharedCopies& operator=(const SharedCopies&) = delete;

  // Copies `file` in under its own name, readable and executable by all; the copy's path.
  Result<std::filesystem::path> add(const std::filesystem::path& file);
  const std::filesystem::path& folder() const { return folder_; }

 private:
  explicit SharedCopies(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace tovina::testing
