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

// Brings what WebKit made in the folders since the last time (storage and cache folders,
// made with the process's umask) back to 0700 folders and 0600 files.
void tighten_website_data(const WebsiteDataPaths& paths);

// The same at exit, once the network process has done the storage work already asked of it
// (a page that closed a moment ago has it set up the page's storage folders): its storage
// tasks run one after the other, so the answer to a fetch queued now comes after them. Waits
// at most `timeout_ms` on the calling thread's default main context.
void tighten_website_data_at_exit(WebKitWebsiteDataManager* manager, const WebsiteDataPaths& paths,
                                  guint timeout_ms);

}  // namespace tovina::webview::gtk
