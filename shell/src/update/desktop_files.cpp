/*
 * Works out the install prefix from the bundle's resolved path, checks that it lies inside the
 * resolved home folder, then takes the listed files one by one. A file that fails a check is
 * skipped without stopping the others, and the result counts successful replacements only.
 */
#include "update/desktop_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "common/file_replace.h"

namespace tovina::update {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return data;
}

// The line of `key` ("Exec=") in an entry's text, with its line break, or "".
std::string line_of(const std::string& text, std::string_view key) {
  // Appended, not "literal" + string: GCC 12's -Wrestrict misreads that in Release builds.
  std::string lead(1, '\n');
  lead += key;
  // The line break in front ties the key to the start of a line, so "TryExec=" does not match
  // "Exec=".
  const auto at = text.find(lead);
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at + 1);
  // In "\nExec=a\n" at is 0 and end is 7, so the 7 characters from 1 on are the line with its
  // break.
  return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// Compares path text only, so both sides must already be canonical. From /home/u, /usr gives
// "../../usr" and is refused.
bool inside(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

}  // namespace

int refresh_desktop_files(const fs::path& bundle, const fs::path& home) {
  std::error_code ec;
  const fs::path real_bundle = fs::canonical(bundle, ec);
  if (ec || real_bundle.parent_path().filename() != "lib") return 0;
  const fs::path prefix = real_bundle.parent_path().parent_path();
  const fs::path real_home = fs::canonical(home, ec);
  if (ec || !inside(prefix, real_home)) return 0;

  int rewritten = 0;
  for (const std::string_view rel : kDesktopFiles) {
    const fs::path from = real_bundle / rel;
    const fs::path to = prefix / rel;
    struct stat st;
    // Only what the install made and the user owns; a link is nobody's copy.
    if (::lstat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    std::optional<std::string> data = read_file(from);
    const std::optional<std::string> current = read_file(to);
    if (!data || !current) continue;
    if (rel.ends_with(".desktop")) {
      const std::string installed = line_of(*current, "Exec=");
      const std::string carried = line_of(*data, "Exec=");
      if (installed.empty() || carried.empty()) continue;
      const auto at = data->find(carried);
      std::string updated = data->substr(0, at);
      updated += installed;
      updated += data->substr(at + carried.size());
      *data = std::move(updated);
    }
    // Compared after the Exec line is put in, so an entry differing only there is not rewritten.
    if (*data == *current) continue;
    if (replace_file(to, *data, st.st_mode & 0777)) ++rewritten;
  }
  return rewritten;
}

}  // namespace tovina::update
