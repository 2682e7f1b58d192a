#include "webview/gtk/print_loop.h"

#include <chrono>
#include <memory>
#include <optional>

#include "common/guard.h"
#include "platform/i18n/i18n.h"
#include "webview/gtk/request_notice.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-print-loop";
constexpr char kSubject[] = "tovina-print-loop";
// Dialogs closed before the page is offered to be stopped.
constexpr unsigned kClosesBeforeOffer = 2;
// The shell's print runs the page's window.print() a moment after the menu was used.
constexpr auto kShellPrintLifetime = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

struct State {
  unsigned prints = 0;  // the page's own, in this document
  bool offered = false;
  bool stopped = false;
  std::optional<Clock::time_point> shell_print;
};

State* state_of(WebKitWebView* view) {
  return static_cast<State*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

// The page's print dialogs show one at a time (window.print() waits for the dialog), so a
// print asked for after the given number is one asked for after as many closes.
void offer_to_stop(WebKitWebView* view) {
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, view);
  std::shared_ptr<GWeakRef> ref(weak, [](GWeakRef* r) {
    g_weak_ref_clear(r);
    delete r;
  });
  offer_in_bar(view, kSubject, _("This page keeps opening the print dialog."),
               _(kStopPrintingButton), [ref] {
                 auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(ref.get()));
                 if (v == nullptr) return;
                 if (State* s = state_of(v)) s->stopped = true;
                 g_object_unref(v);
               });
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer data) {
  auto& s = *static_cast<State*>(data);
  const bool shell = s.shell_print && Clock::now() - *s.shell_print <= kShellPrintLifetime;
  if (shell) {
    s.shell_print.reset();
    return FALSE;
  }
  // Handled, with no dialog: stopped, or held while the offer to stop waits for the user (a
  // dialog the page reopens at once would leave no moment to answer it). Dismissing the offer
  // lets the page print again.
  if (s.stopped) return TRUE;
  if (s.offered) {
    if (shows_bar(view, kSubject)) return TRUE;
    s.offered = false;
    s.prints = 0;
  }
  if (++s.prints > kClosesBeforeOffer) {
    s.offered = true;
    offer_to_stop(view);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) *static_cast<State*>(data) = State{};
}

}  // namespace

void guard_print_loops(WebKitWebView* view) {
  auto* s = new State;
  g_object_set_data_full(G_OBJECT(view), kStateKey, s,
                         [](gpointer p) { delete static_cast<State*>(p); });
  g_signal_connect(view, "print", G_CALLBACK((guarded<"a page's print", on_print>)), s);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"a page's print loop", on_load_changed>)), s);
}

void expect_shell_print(WebKitWebView* view) {
  if (State* s = state_of(view)) s->shell_print = Clock::now();
}

}  // namespace tovina::webview::gtk
