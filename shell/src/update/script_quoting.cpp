/*
 * Both functions build their result in one pass over the bytes. The shell form repairs ill-formed
 * UTF-8 first, while the AppleScript form copies such bytes unchanged.
 */
#include "update/script_quoting.h"

#include "common/text.h"

namespace tovina::update {

std::string shell_single_quote(std::string_view value) {
  const std::string text = text::utf8_lossy(value);
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string applescript_string(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace tovina::update
