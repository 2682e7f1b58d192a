/*
 * Each widget carries one Hold as object data, and two events move it on: the widget's "map"
 * signal and a one-shot timeout. hold_off_input makes the widget insensitive, then starts the
 * count at once or sets waiting_for_map so that on_map starts it. on_delay_over makes it sensitive
 * again.
 */
#include "webview/gtk/question_delay.h"

#include "common/guard.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kHoldKey[] = "tovina-question-hold";

struct Hold {
  // 0 means no count is running. on_delay_over clears it as its source ends, so a finished id is
  // never passed to g_source_remove.
  guint source = 0;
  bool waiting_for_map = false;
};

gboolean on_delay_over(gpointer widget) {
  if (auto* hold = static_cast<Hold*>(g_object_get_data(G_OBJECT(widget), kHoldKey))) {
    hold->source = 0;
  }
  gtk_widget_set_sensitive(GTK_WIDGET(widget), TRUE);
  return G_SOURCE_REMOVE;
}

void start_count(GtkWidget* widget, Hold& hold) {
  if (hold.source != 0) g_source_remove(hold.source);
  hold.source = g_timeout_add(
      kQuestionInputDelayMs, guarded<"the end of a question's input delay", on_delay_over>, widget);
}

void on_map(GtkWidget* widget, gpointer) {
  auto* hold = static_cast<Hold*>(g_object_get_data(G_OBJECT(widget), kHoldKey));
  if (hold == nullptr || !hold->waiting_for_map) return;
  hold->waiting_for_map = false;
  start_count(widget, *hold);
}

}  // namespace

void hold_off_input(GtkWidget* answers) {
  auto* hold = static_cast<Hold*>(g_object_get_data(G_OBJECT(answers), kHoldKey));
  if (hold == nullptr) {
    hold = new Hold;
    // The count ends with the widget: no timer touches it once it is gone.
    g_object_set_data_full(G_OBJECT(answers), kHoldKey, hold, [](gpointer p) {
      auto* h = static_cast<Hold*>(p);
      if (h->source != 0) g_source_remove(h->source);
      delete h;
    });
    // Connected only when the Hold is made, so asking again does not stack handlers.
    g_signal_connect(answers, "map", G_CALLBACK((guarded<"a question's input delay", on_map>)),
                     nullptr);
  }
  gtk_widget_set_sensitive(answers, FALSE);
  if (gtk_widget_get_mapped(answers)) {
    hold->waiting_for_map = false;
    start_count(answers, *hold);
  } else {
    // A count left from an earlier question would enable the buttons too early for this one.
    if (hold->source != 0) g_source_remove(hold->source);
    hold->source = 0;
    hold->waiting_for_map = true;
  }
}

}  // namespace tovina::webview::gtk
