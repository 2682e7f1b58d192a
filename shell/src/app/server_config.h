// Where the server address comes from: the environment variable TOVINA_SERVER_URL, else the
// file server.json in the application configuration directory, else the administrator's
// server.json (system_settings.h), whose locked address comes before all of them; and how the
// user's file is written.
//
// Threads: main thread (the functions use the App handle). Nothing is cached: every call
// reads the environment and the file afresh. The file has no lock; the shell is its only
// writer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::app {

inline constexpr const char* kServerUrlEnv = "TOVINA_SERVER_URL";
inline constexpr std::string_view kConfigFileName = "server.json";

enum class AddressSource { Environment, UserFile, SystemFile, SystemLock };

struct ServerAddress {
  std::string url;  // trimmed, not blank, not checked as a URL
  AddressSource source = AddressSource::Environment;
  std::filesystem::path file;  // the file it came from; empty for the environment
};

// The configured address with its source, or nullopt. Never fails: a value that is unset, not
// UTF-8 or blank, and a file that is missing, unreadable or malformed, all count as "no
// address" at their step.
std::optional<ServerAddress> resolve_server_address(webview::App& app);

// The configured address, trimmed of Unicode white space, or nullopt.
std::optional<std::string> configured_server_url(webview::App& app);

// Where an address from this source came from, in words for the log and the settings page.
std::string describe_source(const ServerAddress& address);

// The configuration directory joined with server.json, or the layer's text when the
// directory cannot be determined.
Result<std::filesystem::path> config_path(webview::App& app);

// Writes the address (in saved form) as server.json, creating missing directories first; the
// file is replaced whole (common/file_replace.h), so a failed save leaves the address the
// file had. Fails with the layer's or the system's text ("{} (os error {})").
Result<void> save_server_url(webview::App& app, std::string_view saved);

// The file's rules, apart from the file system: the address of a server.json text (untrimmed),
// or nullopt when the text is unreadable or gives none.
std::optional<std::string> parse_server_config(std::string_view text);
// The exact bytes written for an address.
std::string server_config_text(std::string_view saved);

}  // namespace tovina::app
