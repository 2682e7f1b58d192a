/*
 * Reads the administrator's server.json files and merges them member by member. Each file goes
 * through read_config_text and parse_system_file, which accepts or refuses it as a whole;
 * read_system_settings then keeps, for each member, the first value found along with its path.
 * Refused files are collected by path and add no values.
 */
#include "app/system_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/text.h"
#include "platform/json/json_reader.h"

namespace tovina::app {
namespace {

constexpr std::string_view kFileName = "server.json";

// A member of the given kind, absent, or a fault that makes the whole file unreadable.
template <class T>
bool read_member(const json::Document& doc, const char* key, std::optional<T>& out) {
  // Asked of the document, before find, because the parsed value can show only one of the repeated
  // members.
  if (doc.has_duplicate("", key)) return false;
  const auto it = doc.value.find(key);
  // Null counts as absent, so it does not stop a less important folder from giving the member.
  if (it == doc.value.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_string()) return false;
  }
  out = it->template get<T>();
  return true;
}

}  // namespace

std::optional<SystemFile> parse_system_file(std::string_view text) {
  auto doc = json::read(text);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  SystemFile file;
  if (!read_member(*doc, "serverUrl", file.server_url) ||
      !read_member(*doc, "serverUrlLocked", file.server_url_locked) ||
      !read_member(*doc, "updates", file.updates) ||
      !read_member(*doc, "updateEndpoint", file.update_endpoint)) {
    return std::nullopt;
  }
  return file;
}

std::optional<std::string> read_config_text(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any byte came; trying again loses nothing.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

SystemSettings read_system_settings(const std::vector<std::filesystem::path>& dirs) {
  SystemSettings out;
  std::optional<FromFile<bool>> locked;
  for (const auto& dir : dirs) {
    const auto path = dir / kSystemConfigSubdir / kFileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    auto text = read_config_text(path);
    auto file = text ? parse_system_file(*text) : std::nullopt;
    if (!file) {
      out.unreadable.push_back(path);
      // One bad member drops the file's valid ones too; later folders can still supply them.
      continue;
    }
    if (!out.server_url && file->server_url) {
      // A blank address is not taken, so a later folder may still give one.
      const auto trimmed = text::trim_unicode_whitespace(*file->server_url);
      if (!trimmed.empty()) out.server_url = FromFile<std::string>{std::string(trimmed), path};
    }
    // Kept apart from the address: the first file that gives a lock decides, even with false, and
    // the address may come from another file.
    if (!locked && file->server_url_locked) locked = FromFile<bool>{*file->server_url_locked, path};
    if (!out.updates && file->updates) out.updates = FromFile<bool>{*file->updates, path};
    // Taken as written, without the trimming the address gets.
    if (!out.update_endpoint && file->update_endpoint) {
      out.update_endpoint = FromFile<std::string>{*file->update_endpoint, path};
    }
  }
  // A lock without an address would leave the user no address at all: it holds only with one.
  out.server_url_locked = locked && locked->value && out.server_url;
  return out;
}

}  // namespace tovina::app
