#include "webview/gtk/spelling.h"

#include <string>
#include <vector>

#include "webview/spelling_languages.h"

namespace tovina::webview::gtk {

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n != nullptr && *n != nullptr; ++n)
    names.emplace_back(*n);
  const std::vector<std::string> wanted = spelling_languages(names);
  if (wanted.empty()) return;
  std::vector<const gchar*> list;
  for (const std::string& language : wanted) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  // WebKit keeps only the languages it found a dictionary for.
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  webkit_web_context_set_spell_checking_enabled(context, loaded != nullptr && *loaded != nullptr);
}

}  // namespace tovina::webview::gtk
