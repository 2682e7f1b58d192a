/*
 * Writes folder contents down as sorted text, so that two states can be compared as strings, and
 * creates files for tests. Lines are gathered in a set because directory iteration has no fixed
 * order. The two listing functions end quietly at an iteration error and return what they have,
 * while write_file aborts the program.
 */
#include "update/testing/file_tree.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

namespace tovina::update::testing {
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mask drops the file type bits but keeps setuid, setgid and sticky: 0100755 gives "0755".
std::string octal(mode_t mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

}  // namespace

std::string describe_tree(const fs::path& root) {
  std::set<std::string> lines;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st;
    // lstat describes a link itself, not its target. An entry that vanished after it was listed is
    // skipped.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string line = it->path().lexically_relative(root).string() + " " + octal(st.st_mode);
    if (S_ISDIR(st.st_mode)) {
      line += " folder";
    } else if (S_ISREG(st.st_mode)) {
      std::string content = read_all(it->path());
      // std::hash need only agree within one run of a program, so these texts are for comparing in
      // that run, not for storing.
      line += " file mtime=" + std::to_string(st.st_mtim.tv_sec) +
              " size=" + std::to_string(content.size()) +
              " digest=" + std::to_string(std::hash<std::string>()(content));
    } else if (S_ISLNK(st.st_mode)) {
      line += " link mtime=" + std::to_string(st.st_mtim.tv_sec) + " -> " +
              fs::read_symlink(it->path(), ec).string();
    } else {
      line += " other";
    }
    lines.insert(line);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string list_folder(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  std::string out;
  for (const std::string& name : names) out += name + "\n";
  return out;
}

void write_file(const fs::path& path, std::string_view data) {
  std::error_code ec;
  // The error is not looked at here: without the folder the open below fails, and the stream check
  // then aborts.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace tovina::update::testing
