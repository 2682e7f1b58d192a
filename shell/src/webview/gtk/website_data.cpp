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
  if (private_data) {
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), paths.cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  return manager;
}

void tighten_website_data(const WebsiteDataPaths& paths) {
  (void)tighten_tree(paths.data_dir);
  (void)tighten_tree(paths.cache_dir);
}

namespace {

struct FetchWait {
  bool done = false;
};

void on_fetched(GObject* source, GAsyncResult* result, gpointer data) {
  GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                          result, nullptr);
  g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  auto* w = static_cast<FetchWait*>(data);
  if (w->done) {
    delete w;  // the waiting side has given up and left it to this callback
  } else {
    w->done = true;
  }
}

}  // namespace

void tighten_website_data_at_exit(WebKitWebsiteDataManager* manager, const WebsiteDataPaths& paths,
                                  guint timeout_ms) {
  if (manager != nullptr && !webkit_website_data_manager_is_ephemeral(manager)) {
    auto* wait = new FetchWait;  // outlives this call when the answer comes after the timeout
    webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_ALL, nullptr,
                                      guarded<"the website data's last answer", on_fetched>, wait);
    const gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    while (!wait->done && g_get_monotonic_time() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    if (wait->done) {
      delete wait;
    } else {
      wait->done = true;
    }
  }
  tighten_website_data(paths);
}

}  // namespace tovina::webview::gtk
