// The one WebKit web context every web view of the shell shares: its website data folders,
// the private scheme (registered as secure and CORS-enabled, answered by the scheme handler),
// and the web-process extension with the scripts it adds to every page.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/scheme_handler.h"
#include "webview/gtk/website_data.h"

namespace tovina::webview::gtk {

// The handler must outlive the context.
GObjectPtr<WebKitWebContext> make_web_context(const WebsiteDataPaths& data, SchemeHandler& scheme);

// When a web process gives memory back: the settings every web process of the shell's context
// starts with. Never a kill threshold: a page is not ended for its size.
struct MemoryPressureSettingsFree {
  void operator()(WebKitMemoryPressureSettings* s) const {
    webkit_memory_pressure_settings_free(s);
  }
};
std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>
web_process_memory_pressure();

// The user's languages from the locale, as pages read them (navigator.language,
// Accept-Language); "C" becomes "en-US".
void set_page_languages(WebKitWebContext* context);

// The extension's folder and the scripts it evaluates after the injected script interface,
// in order. Set before the first web view is made: every web process starts with them.
void set_extension(WebKitWebContext* context, const std::filesystem::path& folder,
                   const std::vector<std::string>& scripts);

}  // namespace tovina::webview::gtk
