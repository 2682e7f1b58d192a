/*
 * Picks spelling languages from the locale names GLib reports and hands them to WebKit in a
 * one-shot, low-priority idle callback. A heap record carries the languages and a reference on the
 * context across that wait, and GLib deletes it through the destroy notify once the source is
 * removed.
 */
#include "webview/gtk/spelling.h"

#include <string>
#include <vector>

#include "browser/spelling_languages.h"
#include "common/guard.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {

namespace {

struct Pending {
  GObjectPtr<WebKitWebContext> context;
  std::vector<std::string> languages;
};

gboolean load(gpointer data) {
  const auto& pending = *static_cast<Pending*>(data);
  std::vector<const gchar*> list;
  list.reserve(pending.languages.size() + 1);
  // These pointers borrow from the strings in the pending record, which stays alive until after
  // the callback returns.
  for (const std::string& language : pending.languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  WebKitWebContext* context = pending.context.get();
  webkit_web_context_set_spell_checking_languages(context, list.data());
  // WebKit keeps only the languages it found a dictionary for.
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  // With no dictionary found the list is null or starts with null, so checking is switched off.
  webkit_web_context_set_spell_checking_enabled(context, loaded != nullptr && *loaded != nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void enable_spell_checking_when_idle(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n != nullptr && *n != nullptr; ++n)
    names.emplace_back(*n);
  std::vector<std::string> languages = spelling_languages(names);
  if (languages.empty()) return;
  g_idle_add_full(G_PRIORITY_LOW, guarded<"loading the spelling dictionaries", load>,
                  new Pending{GObjectPtr<WebKitWebContext>::retain(context), std::move(languages)},
                  [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace tovina::webview::gtk
