#include "webview/gtk/page_close.h"

#include <utility>

#include "common/guard.h"
#include "platform/i18n/i18n.h"

namespace tovina::webview::gtk {

PageClose::PageClose(WebKitWebView* view) {
  state_->view = view;
  const auto connect = [&](const char* signal, GCallback handler) {
    signals_.emplace_back(view, g_signal_connect(view, signal, handler, this));
  };
  connect("close", G_CALLBACK((guarded<"a page's close", on_close>)));
  // Unanswered here, the question is WebKit's own.
  connect("script-dialog", G_CALLBACK((guarded<"the leave-page question", on_script_dialog>)));
  connect("web-process-terminated",
          G_CALLBACK((guarded<"a page's ended web process", on_terminated>)));
}

PageClose::~PageClose() {
  signals_.clear();
  state_->asking = false;
  state_->waiting.clear();  // the window is going anyway: nobody is told
  answer(state_, false);
  state_->view = nullptr;
}

void PageClose::ask(std::function<void(bool)> done) {
  std::shared_ptr<State> state = state_;
  state->waiting.push_back(std::move(done));
  if (state->asking) {
    if (state->question != nullptr) gtk_window_present(GTK_WINDOW(state->question));
    return;
  }
  state->asking = true;
  // A page without beforeunload or unload handlers lets go here and now, through on_close.
  webkit_web_view_try_close(state->view);
}

void PageClose::finish(const std::shared_ptr<State>& state, bool lets_go) {
  if (!state->asking) return;
  state->asking = false;
  auto waiting = std::move(state->waiting);
  state->waiting.clear();
  for (auto& done : waiting) {
    if (done) done(lets_go);
  }
}

// Hands the user's answer to WebKit and takes the question away.
void PageClose::answer(const std::shared_ptr<State>& state, bool leave) {
  if (GtkWidget* question = std::exchange(state->question, nullptr)) gtk_widget_destroy(question);
  if (WebKitScriptDialog* pending = std::exchange(state->pending, nullptr)) {
    webkit_script_dialog_confirm_set_confirmed(pending, leave);
    webkit_script_dialog_close(pending);
    webkit_script_dialog_unref(pending);
  }
}

void PageClose::on_close(WebKitWebView*, gpointer self) {
  std::shared_ptr<State> state = static_cast<PageClose*>(self)->state_;
  finish(state, true);
}

gboolean PageClose::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                     gpointer self) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    return FALSE;  // alerts and the like: WebKit's own
  std::shared_ptr<State> state = static_cast<PageClose*>(self)->state_;
  if (state->pending != nullptr) return FALSE;  // one at a time; WebKit never sends two
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* question =
      gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                             GTK_DIALOG_MODAL,  // destroyed by answer(), never by its parent alone
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", _(kLeaveQuestionText));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s",
                                           _(kLeaveQuestionDetail));
  gtk_window_set_title(GTK_WINDOW(question), _(kLeaveQuestionTitle));
  gtk_dialog_add_button(GTK_DIALOG(question), _(kStayButton), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(question), _(kLeaveButton), GTK_RESPONSE_ACCEPT);
  // Enter keeps the work: leaving takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  state->question = question;
  state->pending = webkit_script_dialog_ref(dialog);
  g_signal_connect_data(
      question, "response", G_CALLBACK((guarded<"the leave-page answer", on_response>)),
      new std::weak_ptr<State>(state),
      [](gpointer d, GClosure*) { delete static_cast<std::weak_ptr<State>*>(d); },
      static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(question));
  return TRUE;
}

void PageClose::on_response(GtkDialog*, gint response, gpointer data) {
  std::shared_ptr<State> state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  const bool leave = response == GTK_RESPONSE_ACCEPT;
  answer(state, leave);
  // Leaving goes on through WebKit's "close"; staying is final, whatever WebKit does later.
  if (!leave) finish(state, false);
}

void PageClose::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  std::shared_ptr<State> state = static_cast<PageClose*>(self)->state_;
  answer(state, false);
  finish(state, true);
}

}  // namespace tovina::webview::gtk
