#include "webview/gtk/page_close.h"

#include <utility>

#include "webview/close_wait.h"

namespace tovina::webview::gtk {
namespace {

constexpr guint kTickMs = 250;
// A world of the shell's own: page scripts can neither see nor disturb the probe.
constexpr char kProbeWorld[] = "tovina-close-probe";

struct ProbeTicket {
  std::weak_ptr<void> state;
  unsigned generation;
};

}  // namespace

PageClose::PageClose(WebKitWebView* view) {
  state_->view = view;
  signals_.emplace_back(view, g_signal_connect(view, "close", G_CALLBACK(on_close), this));
  signals_.emplace_back(
      view, g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this));
  signals_.emplace_back(
      view, g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this));
}

PageClose::~PageClose() {
  signals_.clear();
  if (state_->timer != 0) g_source_remove(state_->timer);
  state_->timer = 0;
  if (state_->probe) g_cancellable_cancel(state_->probe.get());
  state_->view = nullptr;
  state_->asking = false;
  state_->waiting.clear();  // the window is going anyway: nobody is told
}

void PageClose::ask(std::function<void(bool)> done) {
  std::shared_ptr<State> state = state_;
  state->waiting.push_back(std::move(done));
  if (state->asking) return;
  state->asking = true;
  state->question_shown = false;
  state->unresponsive = false;
  const unsigned generation = ++state->generation;
  state->probe = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  state->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kTickMs, on_tick, new std::weak_ptr<State>(state),
      [](gpointer p) { delete static_cast<std::weak_ptr<State>*>(p); });
  // A page without beforeunload or unload handlers closes here and now, through on_close.
  webkit_web_view_try_close(state->view);
  if (!state->asking || state->generation != generation || state->view == nullptr) return;
  auto* ticket = new ProbeTicket{state, generation};
  webkit_web_view_evaluate_javascript(state->view, "0", -1, kProbeWorld, nullptr,
                                      state->probe.get(), on_probe_done, ticket);
}

void PageClose::finish(const std::shared_ptr<State>& state, bool lets_go) {
  if (!state->asking) return;
  state->asking = false;
  if (state->timer != 0) g_source_remove(state->timer);
  state->timer = 0;
  if (state->probe) g_cancellable_cancel(state->probe.get());
  state->probe.reset();
  auto waiting = std::move(state->waiting);
  state->waiting.clear();
  for (auto& done : waiting) {
    if (done) done(lets_go);
  }
}

void PageClose::on_close(WebKitWebView*, gpointer self) {
  std::shared_ptr<State> state = static_cast<PageClose*>(self)->state_;
  finish(state, true);
}

gboolean PageClose::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  State& state = *static_cast<PageClose*>(self)->state_;
  if (state.asking &&
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    state.question_shown = true;
  }
  return FALSE;  // WebKit shows its own question
}

void PageClose::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  std::shared_ptr<State> state = static_cast<PageClose*>(self)->state_;
  finish(state, true);
}

gboolean PageClose::on_tick(gpointer data) {
  std::shared_ptr<State> state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state || !state->asking || state->view == nullptr) return G_SOURCE_REMOVE;
  const auto now = std::chrono::steady_clock::now();
  CloseProgress progress;
  progress.question_shown = state->question_shown;
  progress.responsive = webkit_web_view_get_is_web_process_responsive(state->view) != FALSE;
  if (progress.responsive) {
    state->unresponsive = false;
  } else if (!state->unresponsive) {
    state->unresponsive = true;
    state->unresponsive_since = now;
  }
  if (state->unresponsive) {
    progress.unresponsive_for = std::chrono::duration_cast<std::chrono::milliseconds>(
        now - state->unresponsive_since);
  }
  if (next_close_step(progress) == CloseStep::PassOver) {
    state->timer = 0;  // this source ends by returning REMOVE
    finish(state, true);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void PageClose::on_probe_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeTicket> ticket(static_cast<ProbeTicket*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  if (cancelled) return;
  auto state = std::static_pointer_cast<State>(ticket->state.lock());
  if (!state || state->generation != ticket->generation) return;
  // The web process is past the try-close and sent no "close" first: the page stays.
  finish(state, false);
}

}  // namespace tovina::webview::gtk
