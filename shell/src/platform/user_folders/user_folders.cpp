/*
 * Works out where a user's home, config, data, cache, state, runtime and downloads folders are,
 * and which folders hold system-wide configuration. Lookups read the environment and the user
 * database through the Sources passed in, and process_sources supplies the pair backed by the
 * running process. find picks the variable and the fallback for a folder, mostly through
 * below_home, which turns to home_folder when the variable is unusable. Downloads also reads
 * user-dirs.dirs from the configuration folder. The paths are only computed: no folder is created
 * or checked for existence.
 */
#include "platform/user_folders/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace tovina::user_folders {
namespace {

namespace fs = std::filesystem;

// A relative or empty value counts as unset, so callers move on to their fallback instead of
// resolving it against the working directory.
std::optional<fs::path> absolute_variable(const Sources& s, const char* name) {
  auto value = s.variable(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

constexpr std::string_view kNoHome = "and the user database names no home folder for this user";

// Why `what` has no folder when none of `variables` (the last is HOME) holds an absolute path.
std::string not_found(std::string_view what, std::string_view variables) {
  return "the " + std::string(what) + " folder cannot be found: " + std::string(variables) + ", " +
         std::string(kNoHome);
}

// HOME wins over the user database, which is asked only when HOME is unusable and must pass the
// same absolute-path test.
std::optional<fs::path> home_folder(const Sources& s) {
  if (auto home = absolute_variable(s, "HOME")) return home;
  if (auto home = s.database_home(); home && !home->empty() && home->front() == '/') {
    return fs::path(*home);
  }
  return std::nullopt;
}

// `below` is added only to the home folder: XDG_CONFIG_HOME=/cfg gives /cfg itself, while
// HOME=/home/u alone gives /home/u/.config. With the variable set, a missing home is no error.
Result<fs::path> below_home(const Sources& s, const char* variable, const char* below,
                            std::string_view what) {
  if (auto set = absolute_variable(s, variable)) return *set;
  auto home = home_folder(s);
  if (!home) {
    return fail(
        not_found(what, "neither " + std::string(variable) + " nor HOME is an absolute path"));
  }
  return *home / below;
}

// One line of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads" (the format xdg-user-dirs
// writes and GLib reads: a quoted value that starts with $HOME or '/', '\' escaping).
std::optional<fs::path> download_dir_line(std::string_view line, const fs::path& home) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  if (!line.starts_with(kKey)) return std::nullopt;
  line.remove_prefix(kKey.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with("=")) return std::nullopt;
  line.remove_prefix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  bool relative_to_home = false;
  if (line.starts_with("$HOME")) {
    line.remove_prefix(5);
    relative_to_home = true;
    // $HOME must end at a slash or the closing quote, so "$HOMEX/a" is rejected rather than read
    // as the home folder plus "X/a".
    if (!line.empty() && line.front() != '/' && line.front() != '"') return std::nullopt;
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      return relative_to_home ? fs::path(home.string() + value) : fs::path(value);
    }
    // The character after a backslash is taken literally, so \" adds a quote to the value instead
    // of ending it.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  return std::nullopt;  // no closing quote
}

Result<fs::path> downloads_folder(const Sources& s) {
  auto home = home_folder(s);
  if (!home) return fail(not_found("downloads", "HOME is not an absolute path"));
  // Drops a trailing slash so that equal folders compare equal: "$HOME/" becomes /home/u/ and then
  // /home/u. The root path keeps its slash.
  const auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
    return n;
  };
  std::optional<fs::path> configured;
  if (auto config = below_home(s, "XDG_CONFIG_HOME", ".config", "configuration")) {
    // A file that cannot be opened yields no lines, which leaves `configured` empty and leads to
    // the default below.
    std::ifstream file(*config / "user-dirs.dirs");
    for (std::string line; std::getline(file, line);) {
      // The last well-formed line wins; a malformed one leaves the earlier value in place.
      if (auto dir = download_dir_line(line, *home)) configured = dir;
    }
  }
  // GLib names the home folder itself when none is set; the shell does not fill it with files.
  if (configured && normal(*configured) != normal(*home)) return normal(*configured);
  return normal(*home) / "Downloads";
}

}  // namespace

const Sources& process_sources() {
  // Built once, on the first call, but each lookup reads the environment or the database afresh.
  static const Sources sources{
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      []() -> std::optional<std::string> {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when it has no limit to suggest, hence the fixed size.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr || found->pw_dir == nullptr) {
          return std::nullopt;
        }
        // pw_dir points into `buffer`, which dies on return, so the text is copied out.
        return std::string(found->pw_dir);
      }};
  return sources;
}

std::vector<fs::path> system_config_folders(const Sources& s) {
  std::vector<fs::path> folders;
  if (const auto value = s.variable("XDG_CONFIG_DIRS")) {
    std::string_view rest(*value);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // Without a colon the count is npos and the entry is all that remains. "/a::b:/c" yields /a
      // and /c, in that order; the empty and relative entries are skipped.
      const std::string_view entry = rest.substr(0, colon);
      if (entry.starts_with('/')) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Also covers a variable that is set but holds no absolute entry, so the list is never empty.
  if (folders.empty()) folders.emplace_back("/etc/xdg");
  return folders;
}

Result<fs::path> find(Folder folder, const Sources& s) {
  switch (folder) {
    case Folder::Home:
      if (auto home = home_folder(s)) return *home;
      return fail(not_found("home", "HOME is not an absolute path"));
    case Folder::Config:
      return below_home(s, "XDG_CONFIG_HOME", ".config", "configuration");
    case Folder::Data:
      return below_home(s, "XDG_DATA_HOME", ".local/share", "data");
    case Folder::Cache:
      return below_home(s, "XDG_CACHE_HOME", ".cache", "cache");
    case Folder::State:
      return below_home(s, "XDG_STATE_HOME", ".local/state", "state");
    case Folder::Runtime: {
      if (auto runtime = absolute_variable(s, "XDG_RUNTIME_DIR")) return *runtime;
      // GLib's fallback when the session names no runtime folder.
      if (auto cache = below_home(s, "XDG_CACHE_HOME", ".cache", "cache")) return *cache;
      // Replaces the cache lookup's own error, so that the message names all three variables
      // tried.
      return fail(not_found(
          "runtime", "none of XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME is an absolute path"));
    }
    case Folder::Downloads:
      return downloads_folder(s);
  }
  return fail("unknown folder");
}

}  // namespace tovina::user_folders
