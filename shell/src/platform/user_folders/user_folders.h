// The user's folders, found as GLib finds them (g_get_home_dir, g_get_user_config_dir and the
// rest), so that every part of the shell, and WebKit beside it, puts a file in the same place:
//
// - home: $HOME when it is an absolute path, else the user database's home folder;
// - config, data, cache, state: $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME,
//   $XDG_STATE_HOME when absolute (a relative one is ignored, as the XDG base directory rules
//   say), else ~/.config, ~/.local/share, ~/.cache, ~/.local/state;
// - runtime: $XDG_RUNTIME_DIR when absolute, else the cache folder;
// - downloads: XDG_DOWNLOAD_DIR of the config folder's user-dirs.dirs ("$HOME/..." or an
//   absolute path) unless that is the home folder itself, else ~/Downloads.
//
// And the system's configuration folders (g_get_system_config_dirs): $XDG_CONFIG_DIRS split at
// ':', relative and empty entries skipped, /etc/xdg when it gives none.
//
// When a folder cannot be found (no absolute variable and no home folder at all) the failure
// says which and why; nothing falls back to the working folder or to "/".
//
// Threads: any. The environment is read at each call, never cached.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::user_folders {

enum class Folder { Home, Config, Data, Cache, State, Runtime, Downloads };

// Where the answers come from. The default reads the process's environment and user database.
struct Sources {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<std::optional<std::string>()> database_home;
};
const Sources& process_sources();

Result<std::filesystem::path> find(Folder folder, const Sources& sources = process_sources());

std::vector<std::filesystem::path> system_config_folders(
    const Sources& sources = process_sources());

inline Result<std::filesystem::path> home() {
  return find(Folder::Home);
}
inline Result<std::filesystem::path> config() {
  return find(Folder::Config);
}
inline Result<std::filesystem::path> data() {
  return find(Folder::Data);
}
inline Result<std::filesystem::path> cache() {
  return find(Folder::Cache);
}
inline Result<std::filesystem::path> state() {
  return find(Folder::State);
}
inline Result<std::filesystem::path> runtime() {
  return find(Folder::Runtime);
}
inline Result<std::filesystem::path> downloads() {
  return find(Folder::Downloads);
}

}  // namespace tovina::user_folders
