#include "platform/i18n/i18n.h"

#include <glib.h>
#include <libintl.h>

namespace tovina::i18n {

std::filesystem::path locale_folder_of(const std::filesystem::path& executable) {
  const std::filesystem::path bundle = executable.parent_path();
  std::filesystem::path own = bundle / "share" / "locale";
  std::error_code ec;
  if (std::filesystem::is_directory(own, ec)) return own;
  return bundle.parent_path().parent_path() / "share" / "locale";
}

void bind(const std::filesystem::path& folder) {
  // The process's own domain too: GLib then shows other libraries' texts translated only
  // where the shell's are, so a window never mixes two languages.
  textdomain(kTextDomain);
  bindtextdomain(kTextDomain, folder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* translate(const char* english) {
  return g_dgettext(kTextDomain, english);
}

const char* translate_plural(const char* one, const char* many, unsigned long n) {
  return g_dngettext(kTextDomain, one, many, n);
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  auto next = values.begin();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t mark = text.find("{}", at);
    if (mark == std::string_view::npos || next == values.end()) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, mark - at));
    out.append(*next++);
    at = mark + 2;
  }
  return out;
}

}  // namespace tovina::i18n
