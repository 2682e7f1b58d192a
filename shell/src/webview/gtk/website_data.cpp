/*
 * Derives the data, cache and cookie paths for one identifier and builds WebKit's data manager on
 * them. Folders and cookie file are created and narrowed first, and the manager is constructed
 * only afterwards.
 */
#include "webview/gtk/website_data.h"

#include "browser/private_files.h"
#include "common/guard.h"
#include "platform/user_folders/user_folders.h"

namespace tovina::webview::gtk {

Result<WebsiteDataPaths> website_data_paths(const std::string& identifier) {
  WebsiteDataPaths p;
  p.data_dir = TOVINA_TRY(user_folders::data()) / identifier;
  p.cache_dir = TOVINA_TRY(user_folders::cache()) / identifier;
  p.cookie_file = p.data_dir / "cookies.sqlite";
  return p;
}

GObjectPtr<WebKitWebsiteDataManager> make_website_data_manager(const WebsiteDataPaths& paths) {
  // Made before WebKit sees them, so they never exist with the umask's modes. SQLite gives its
  // journal the database file's mode.
  const bool private_data =
      ensure_private_folder(paths.data_dir) && ensure_private_file(paths.cookie_file);
  (void)ensure_private_folder(paths.cache_dir);
  tighten_website_data(paths);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", paths.data_dir.c_str(),
                                      "base-cache-directory", paths.cache_dir.c_str(), nullptr));
  // Only the data folder and cookie file decide this; a cache folder that could not be made does
  // not cost the user persistent cookies.
  if (private_data) {
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), paths.cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  return manager;
}

bool tighten_website_data(const WebsiteDataPaths& paths) {
  // One marker in the data folder stands for both trees, so removing just the cache folder does
  // not bring the walk back.
  return tighten_trees_once(paths.data_dir / kModesMarker, {paths.data_dir, paths.cache_dir});
}

}  // namespace tovina::webview::gtk
