// Every download of the shell's web views: saved in the desktop's download folder under a
// safe name that replaces no file, written under a hidden temporary name and moved into place
// only when complete, asked about first when no user gesture started it, and shown to the user
// in the window it came from.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {

class DownloadManager {
 public:
  // Takes every download of the context, from now on.
  explicit DownloadManager(WebKitWebContext* context);
  // Downloads still running are cancelled and their temporaries removed.
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  struct Entry;
  // Downloads that wait for the user's answer, in every window.
  int open_questions() const;

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_tidy(gpointer self);
  static void on_start_failed(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept;
  void start(WebKitDownload* download);

  // Drops the entries that are over, from the loop.
  void tidy_soon();

  SignalConnection started_;
  guint tidy_ = 0;
  std::map<WebKitDownload*, std::unique_ptr<Entry>> entries_;
};

}  // namespace tovina::webview::gtk
