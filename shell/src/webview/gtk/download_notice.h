// What the user sees of a download: one bar below the web view of the window it came from,
// with the file's name and its real extension, its progress, and Open / Show in folder once it
// is saved (Show in folder only for a file that would run a program: file_kind.h).
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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
  // Saving; `cancel` stops it. A fraction below zero means the size is unknown.
  void progress(const std::string& name, double fraction, std::function<void()> cancel);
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
  void open_uri(const std::string& uri);
  static void on_bar_destroyed(GtkWidget*, gpointer self);
  static void on_response(GtkInfoBar*, gint response, gpointer self);
  static void on_response_failed(GtkInfoBar*, gint response, gpointer self) noexcept;
  static void on_show_items_done(GObject* bus, GAsyncResult* result, gpointer data);

  GtkWidget* bar_ = nullptr;  // null once the bar is destroyed
  GtkWidget* label_ = nullptr;
  GtkWidget* kind_ = nullptr;  // the file's real extension
  GtkWidget* progress_ = nullptr;
  GtkWidget* buttons_ = nullptr;
  std::function<void()> on_close_;
  std::filesystem::path file_;
  std::weak_ptr<DownloadNotice> self_;
};

}  // namespace tovina::webview::gtk
