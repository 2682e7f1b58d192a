// Test and benchmark support: update packages (gzip-compressed pax archives) built in memory
// with libarchive's writer, entry by entry, hostile ones included.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovina::update::testing {

struct PackageEntry {
  std::string path;
  mode_t type = S_IFREG;  // S_IFREG, S_IFDIR, S_IFLNK, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK
  mode_t mode = 0644;     // permission bits, setuid and friends included
  std::string content;    // of a regular file
  std::string target;     // of a symbolic link
  std::string hard_link;  // when set, the entry is a hard link to this path
  std::int64_t mtime = 1'600'000'000;
};

PackageEntry folder(std::string path, mode_t mode = 0755);
PackageEntry file(std::string path, std::string content, mode_t mode = 0644);
PackageEntry symlink(std::string path, std::string target);

// The version the test packages' program reports, and that program: a script that answers
// --version as the shell does.
inline constexpr char kPackageVersion[] = "1.0.0";
std::string program_script(const std::string& version);
// `<top>/tovina-desktop`, the script for `version`.
PackageEntry program(const std::string& top, const std::string& version = kPackageVersion);

// The archive, gzip-compressed; aborts the test program when libarchive fails.
std::vector<std::uint8_t> build_package(const std::vector<PackageEntry>& entries);

}  // namespace tovina::update::testing
