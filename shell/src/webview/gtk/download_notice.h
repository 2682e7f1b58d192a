// What the user sees of a download: one bar below the web view of the window it came from,
// with the file's name and its real extension, its progress with the size and time left, and
// Open / Show in folder once it is saved (Show in folder only for a file that would run a
// program: file_kind.h). The saved downloads of a window share one bar: the first one's own,
// which from the second on says how many were saved ("3 downloads saved in Downloads") and
// shows them in their folder. That bar leaves by itself once left alone for a while
// (downloads::BarLifetime); a failure stays until the user closes it.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/download_summary.h"

namespace tovina::webview::gtk {

// The strip that holds a window's download bars; packed by the window below its web view and
// recorded on the view.
GtkWidget* download_notice_area_new(WebKitWebView* view);

// One bar; the window keeps the few most recent settled ones. The bar owns this object; the
// downloads hold weak handles, since the user may close the bar or the window at any time.
class DownloadNotice {
 public:
  // A new, empty bar in the view's notice area; none when the view has no area.
  static std::weak_ptr<DownloadNotice> create(WebKitWebView* view);

  DownloadNotice(const DownloadNotice&) = delete;
  DownloadNotice& operator=(const DownloadNotice&) = delete;
  ~DownloadNotice();

  // A download the user did not start: "Save" or "Cancel" (also closing the bar).
  void ask(const std::string& name, std::function<void(bool save)> answer);
  // Saving; `cancel` stops it. A fraction below zero means the size is unknown; `amount` says
  // how much has arrived and how long the rest will take.
  void progress(const std::string& name, double fraction, const std::string& amount,
                std::function<void()> cancel);
  // Saved: this bar shows it, or the window's bar of saved downloads takes it in and this one
  // goes.
  void saved(const std::filesystem::path& file);
  void failed(const std::string& message);
  // Removes the bar.
  void dismiss() noexcept;

 private:
  DownloadNotice() = default;
  void clear_buttons();
  void show_kind(const std::string& text);
  GtkWidget* add_button(const char* text, std::function<void()> action);
  void open_file();
  void show_in_folder();
  void open_folder();
  void open_uri(const std::string& uri);
  void name_bar();
  void show_summary();
  void leave_later();
  void stay();
  bool held() const;
  static gboolean on_tick(gpointer self);
  static void on_bar_destroyed(GtkWidget*, gpointer self);
  static void on_response(GtkInfoBar*, gint response, gpointer self);
  static void on_response_failed(GtkInfoBar*, gint response, gpointer self) noexcept;
  static void on_show_items_done(GObject* bus, GAsyncResult* result, gpointer data);

  GtkWidget* bar_ = nullptr;  // null once the bar is destroyed
  GtkWidget* label_ = nullptr;
  GtkWidget* kind_ = nullptr;  // the file's real extension
  GtkWidget* progress_ = nullptr;
  GtkWidget* amount_ = nullptr;  // size and time left
  GtkWidget* buttons_ = nullptr;
  std::function<void()> on_close_;
  std::string name_;                          // the download's file name, once known
  std::vector<std::filesystem::path> files_;  // saved, shown by this bar
  std::optional<downloads::BarLifetime> lifetime_;
  guint tick_ = 0;
  std::weak_ptr<DownloadNotice> self_;
};

}  // namespace tovina::webview::gtk
