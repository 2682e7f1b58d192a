// Where a page address of a window definition or a navigation leads.
//
// Threads: any (pure).
#pragma once

#include <string>
#include <string_view>

namespace tovina::webview {

// An absolute URL stays where it points; anything else ("index.html", "/settings.html") names
// a page inside the application, below the private scheme's base, or in a development build
// below the development server's address (`dev_url`, empty otherwise). The result is the
// URL's serialization, as the web view then reports it; text that does not parse even so is
// returned as joined.
std::string resolve_page(std::string_view url, std::string_view dev_url);

}  // namespace tovina::webview
