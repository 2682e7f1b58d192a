// Asks the page of a web view whether its window may close, through WebKit's try-close (so
// the page's beforeunload runs), and reports the answer once to everybody who asked meanwhile.
//
// A page that wants to keep its unsaved work gets the shell's own question, a modal dialog
// over the window: "Stay on Page" (the default, also Escape) or "Leave Page". The shell shows
// it rather than WebKit's in-view one because WebKit has no signal for "stay", and it holds
// a time-out after the question that can close the page although the user chose to stay;
// knowing the answer, the shell ignores such a late "close". The question shows no text of
// the page's own. It is also what navigations away from such a page ask.
//
// WebKit itself passes over a web process that does not answer the try-close (a hung page),
// within a fraction of a second, and a web process that has gone lets the window go. A
// "close" that nobody asked for (a page's own window.close()) is not honoured.
//
// Threads: main thread. The answer may destroy the view and this object.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/i18n/i18n.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {

inline constexpr char kLeaveQuestionTitle[] = N_("Leave page?");
inline constexpr char kLeaveQuestionText[] = N_("Are you sure you want to leave this page?");
inline constexpr char kLeaveQuestionDetail[] = N_("Changes you made may not be saved.");
inline constexpr char kStayButton[] = N_("Stay on Page");
inline constexpr char kLeaveButton[] = N_("Leave Page");

class PageClose {
 public:
  // `view` must outlive this object (its owner destroys both together).
  explicit PageClose(WebKitWebView* view);
  ~PageClose();
  PageClose(const PageClose&) = delete;
  PageClose& operator=(const PageClose&) = delete;

  // done(true): the page lets the window go; done(false): the user chose to stay.
  void ask(std::function<void(bool)> done);

 private:
  struct State {
    WebKitWebView* view = nullptr;
    bool asking = false;
    GtkWidget* question = nullptr;          // the shown question, if any
    WebKitScriptDialog* pending = nullptr;  // WebKit's request it answers
    std::vector<std::function<void(bool)>> waiting;
  };
  static void finish(const std::shared_ptr<State>& state, bool lets_go);
  static void answer(const std::shared_ptr<State>& state, bool leave);
  static void on_close(WebKitWebView*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_response(GtkDialog*, gint response, gpointer data);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<SignalConnection> signals_;
};

}  // namespace tovina::webview::gtk
