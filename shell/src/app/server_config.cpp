/*
 * Finds the server address by trying its sources in order of rank and stopping at the first usable
 * one, and writes the user's choice as a small JSON file. An unusable source is passed over
 * without an error, whereas a failed save is reported to the caller. The reading and writing
 * halves meet in the file's text form: what the writer escapes, the parser must give back
 * unchanged. Trimming is left to the resolving step, not to the parser.
 */
#include "app/server_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/system_settings.h"
#include "common/file_replace.h"
#include "common/text.h"
#include "platform/json/json_reader.h"

namespace tovina::app {
namespace {

std::optional<std::string> non_blank(std::string_view text) {
  const auto trimmed = text::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// JSON string escaping with "/" and non-ASCII characters written as they are.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    // Where char is signed, a byte such as 0xC3 would be negative and fall under the control test
    // below; as unsigned it is 195 and is copied as it is.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

std::optional<std::string> parse_server_config(std::string_view text) {
  auto doc = json::read(text);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  // An address given twice counts as none, even when both values agree, instead of letting one of
  // them win. Repeats inside nested objects do not matter.
  if (doc->has_duplicate("", "serverUrl")) return std::nullopt;
  const auto it = doc->value.find("serverUrl");
  if (it == doc->value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string server_config_text(std::string_view saved) {
  std::string out = "{\n  \"serverUrl\": ";
  append_json_string(out, saved);
  out += "\n}";
  return out;
}

std::optional<ServerAddress> resolve_server_address(webview::App& app) {
  const SystemSettings system = read_system_settings();
  if (system.server_url_locked) {
    // The lock is settled before the other sources are looked at. The dereference relies on
    // server_url being set whenever server_url_locked is.
    return ServerAddress{system.server_url->value, AddressSource::SystemLock,
                         system.server_url->file};
  }
  if (const char* env = std::getenv(kServerUrlEnv)) {
    // Tested before trimming, so the Unicode trim and the JSON answer are given valid UTF-8; a
    // variable with a stray 0xFF byte falls through to the file.
    if (text::is_valid_utf8(env)) {
      if (auto v = non_blank(env)) return ServerAddress{*v, AddressSource::Environment, {}};
    }
  }
  // Each of these steps can come up empty, and they all then fall through to the administrator's
  // default.
  if (auto path = config_path(app)) {
    if (auto bytes = read_config_text(*path)) {
      if (auto address = parse_server_config(*bytes)) {
        if (auto v = non_blank(*address)) return ServerAddress{*v, AddressSource::UserFile, *path};
      }
    }
  }
  if (system.server_url) {
    return ServerAddress{system.server_url->value, AddressSource::SystemFile,
                         system.server_url->file};
  }
  return std::nullopt;
}

std::optional<std::string> configured_server_url(webview::App& app) {
  auto address = resolve_server_address(app);
  if (!address) return std::nullopt;
  return std::move(address->url);
}

std::string describe_source(const ServerAddress& address) {
  switch (address.source) {
    case AddressSource::Environment:
      return std::string("the environment variable ") + kServerUrlEnv;
    case AddressSource::UserFile:
      return address.file.string();
    case AddressSource::SystemFile:
      return address.file.string() + " (the administrator's default)";
    case AddressSource::SystemLock:
      return address.file.string() + " (locked by the administrator)";
  }
  return {};
}

Result<std::filesystem::path> config_path(webview::App& app) {
  auto dir = TOVINA_TRY(app.app_config_dir());
  return dir / kConfigFileName;
}

Result<void> save_server_url(webview::App& app, std::string_view saved) {
  const auto path = TOVINA_TRY(config_path(app));
  std::error_code ec;
  // The error_code form reports through ec instead of throwing; folders that already exist are no
  // error.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(os_error_text(ec.value()));
  return replace_file(path, server_config_text(saved));
}

}  // namespace tovina::app
