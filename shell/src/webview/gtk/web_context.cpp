#include "webview/gtk/web_context.h"

#include "browser/page_languages.h"
#include "common/guard.h"
#include "content/scheme.h"
#include "webview/extension/protocol.h"

namespace tovina::webview::gtk {

namespace {

// A third of WebKit's own 3 GB limit is never reached, so a web process kept its caches through a
// day's work and gave them back only well into a rest. Above a third of this one it drops what it
// can rebuild, above half it also collects and empties its caches (bench/memory_day_benchmark.py).
constexpr guint kWebProcessMemoryLimitMiB = 600;

}  // namespace

std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>
web_process_memory_pressure() {
  std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree> settings(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), kWebProcessMemoryLimitMiB);
  return settings;
}

GObjectPtr<WebKitWebContext> make_web_context(const WebsiteDataPaths& data, SchemeHandler& scheme) {
  auto manager = make_website_data_manager(data);
  auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                   "memory-pressure-settings", web_process_memory_pressure().get(), nullptr)));
  WebKitWebContext* wc = context.get();
  const std::string name(content::kScheme);
  webkit_web_context_register_uri_scheme(
      wc, name.c_str(),
      guarded<"a private-scheme request", SchemeHandler::on_request,
              SchemeHandler::on_request_failed>,
      &scheme, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(wc);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  set_page_languages(wc);
  return context;
}

void set_page_languages(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n != nullptr && *n != nullptr; ++n)
    names.emplace_back(*n);
  const std::vector<std::string> tags = page_languages(names);
  std::vector<const gchar*> list;
  list.reserve(tags.size() + 1);
  for (const std::string& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

void set_extension(WebKitWebContext* context, const std::filesystem::path& folder,
                   const std::vector<std::string>& scripts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE(bridge_protocol::kInitFormat));
  for (const std::string& s : scripts) g_variant_builder_add(&list, "s", s.c_str());
  // Ending the builder gives a floating variant, which the context takes over, so nothing is
  // released here.
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_builder_end(&list));
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace tovina::webview::gtk
