// Asks the page of a web view whether its window may close, through WebKit's try-close (so
// the page's beforeunload runs and may put its "leave this page?" question), and reports the
// answer once to everybody who asked meanwhile.
//
// WebKit says "yes" with the view's "close" signal and has no signal for "no": after the
// try-close the asker sends the page an empty script in a world of its own; the page's web
// process handles it only once it is done with the try-close, so its reply without a "close"
// before it means the user chose to stay. A "close" that nobody asked for (a page's own
// window.close()) is not honoured. A hung page is passed over as close_wait.h says; a web
// process that has gone lets the window go.
//
// Threads: main thread. The answer may destroy the view and this object.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {

class PageClose {
 public:
  // `view` must outlive this object (its owner destroys both together).
  explicit PageClose(WebKitWebView* view);
  ~PageClose();
  PageClose(const PageClose&) = delete;
  PageClose& operator=(const PageClose&) = delete;

  // done(true): the page lets the window go (or was passed over); done(false): it keeps it.
  void ask(std::function<void(bool)> done);
  bool asking() const { return state_->asking; }

 private:
  struct State {
    WebKitWebView* view = nullptr;
    bool asking = false;
    bool question_shown = false;
    std::chrono::steady_clock::time_point unresponsive_since{};
    bool unresponsive = false;
    unsigned generation = 0;
    guint timer = 0;
    GObjectPtr<GCancellable> probe;
    std::vector<std::function<void(bool)>> waiting;
  };
  static void finish(const std::shared_ptr<State>& state, bool lets_go);
  static void on_close(WebKitWebView*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_tick(gpointer self);
  static void on_probe_done(GObject* view, GAsyncResult* result, gpointer data);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<SignalConnection> signals_;
};

}  // namespace tovina::webview::gtk
