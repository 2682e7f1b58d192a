// Where the web views keep what they store: cookies (SQLite) and website storage in the data
// folder, caches in the cache folder, both $XDG_*_HOME/<identifier>, folders 0700 and the
// cookie store 0600. Nothing goes to the configuration folder. Incognito web views keep their
// own ephemeral store and are not touched by this.
//
// Threads: main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "common/result.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {

struct WebsiteDataPaths {
  std::filesystem::path data_dir, cache_dir, cookie_file;
};

// In the user's data and cache folders (user_folders); fails when there are none.
Result<WebsiteDataPaths> website_data_paths(const std::string& identifier);

// The data manager of the shell's web context. When the private folders cannot be made (a
// read-only home), cookies stay in memory for this run rather than the shell not starting.
GObjectPtr<WebKitWebsiteDataManager> make_website_data_manager(const WebsiteDataPaths& paths);

// The file in the data folder that says its trees have been narrowed: made the first time
// tighten_website_data walks them.
inline constexpr char kModesMarker[] = ".private-modes";

// Brings what WebKit made in the folders with a wider process mask (a shell before the mask
// was narrowed, see make_new_files_private) back to 0700 folders and 0600 files, once: the
// walk of the whole trees, which takes long for a large cache, happens only while the marker
// is missing. Returns whether it walked.
bool tighten_website_data(const WebsiteDataPaths& paths);

}  // namespace tovina::webview::gtk
