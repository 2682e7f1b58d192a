// What an administrator sets for every user of a machine: the file server.json in
// com.tovina.desktop/ below each system configuration folder ($XDG_CONFIG_DIRS, by default
// /etc/xdg). Its members, all optional:
//
//   serverUrl        string  the address used when neither the environment nor the user's
//                            own server.json gives one
//   serverUrlLocked  bool    with serverUrl: that address always, and the settings page
//                            cannot change it
//   updates          bool    false switches self-update off
//   updateEndpoint   string  an https address that replaces the built-in update endpoint
//                            (the signing key stays the built-in one)
//
// The folders are read in their order of importance (the first listed wins, per member); a
// file that is not a JSON object, gives a member twice or of another type counts as absent.
//
// Threads: pure functions and file reads; safe from any thread. Nothing is cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/i18n/i18n.h"
#include "platform/user_folders/user_folders.h"

namespace tovina::app {

inline constexpr std::string_view kSystemConfigSubdir = "com.tovina.desktop";

// The text of a refused set_server_url while the administrator's lock holds.
inline constexpr char kServerUrlLockedText[] =
    N_("The server address is set by your administrator and cannot be changed here");
// The text of an update pass the administrator switched off.
inline constexpr char kUpdatesOffByAdministratorText[] =
    N_("Updates for this installation are switched off by your administrator");

// One system file's members, untrimmed and unchecked.
struct SystemFile {
  std::optional<std::string> server_url;
  std::optional<bool> server_url_locked;
  std::optional<bool> updates;
  std::optional<std::string> update_endpoint;
};

// The file's rules apart from the file system: nullopt when the text is unreadable.
std::optional<SystemFile> parse_system_file(std::string_view text);

// A member and the file it came from.
template <class T>
struct FromFile {
  T value;
  std::filesystem::path file;
};

// The members merged over the system folders.
struct SystemSettings {
  std::optional<FromFile<std::string>> server_url;  // trimmed, not blank
  bool server_url_locked = false;                   // only with server_url
  std::optional<FromFile<bool>> updates;
  std::optional<FromFile<std::string>> update_endpoint;
  // Files that exist but could not be read as the format says, for the log.
  std::vector<std::filesystem::path> unreadable;
};

SystemSettings read_system_settings(const std::vector<std::filesystem::path>& dirs);
inline SystemSettings read_system_settings() {
  return read_system_settings(user_folders::system_config_folders());
}

// A small configuration file read whole, or nullopt when it cannot be read.
std::optional<std::string> read_config_text(const std::filesystem::path& path);

}  // namespace tovina::app
