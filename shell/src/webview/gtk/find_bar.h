// A window's find bar: a search field over the page, with the position among the matches
// ("2 of 7"), the previous and next buttons and a close button, searching through WebKit's
// find controller as the user types, and again when a new page has loaded.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "browser/find_position.h"
#include "webview/gtk/find_highlight.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {

class FindBar {
 public:
  // The bar's widget is made hidden; it goes with the widget it is put into.
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  GtkWidget* widget() const { return bar_; }
  bool is_open() const { return bar_ != nullptr && gtk_widget_get_visible(bar_); }
  // Shows the bar with its field focused and its text selected.
  void open();
  // Hides it, takes the highlight off the page and gives the page the focus back.
  void close();
  // The next (or previous) match of the text in the field; opens the bar when it is closed.
  void step(bool backwards);

 private:
  static void on_changed(GtkSearchEntry*, gpointer self);
  static void on_stop(GtkSearchEntry*, gpointer self);
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_found(WebKitFindController*, guint matches, gpointer self);
  static void on_failed(WebKitFindController*, gpointer self);
  static void on_bar_destroy(GtkWidget*, gpointer self);
  void search();
  void show_position();

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitFindController> finder_;
  GtkWidget* bar_ = nullptr;  // owned by its container
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  FindPosition position_;
  FindHighlight highlight_;
  SignalConnection loaded_, found_, failed_;
};

}  // namespace tovina::webview::gtk
