/*
 * Keeps a small state on each view that decides which cursor its GdkWindow shows. Realizing, a
 * cursor change and a change of is-loading all end in apply, which picks the busy cursor or the
 * page's from the current state. Unrealizing drops the window, and apply does nothing until there
 * is one again.
 */
#include "webview/gtk/busy_pointer.h"

#include <gtk/gtk.h>

#include "common/guard.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-busy-pointer";

struct BusyPointer {
  WebKitWebView* view = nullptr;
  GdkWindow* window = nullptr;  // the view's, while it is realized
  gulong cursor_handler = 0;
  GObjectPtr<GdkCursor> busy;
  GObjectPtr<GdkCursor> page;  // what WebKit last set, to be given back
  bool setting = false;        // our own change, not WebKit's

  void set(GdkCursor* cursor) {
    if (window == nullptr || gdk_window_get_cursor(window) == cursor) return;
    // The change notifies on_cursor from inside this call; the flag keeps it from taking our
    // cursor for the page's.
    setting = true;
    gdk_window_set_cursor(window, cursor);
    setting = false;
  }

  void apply() {
    if (window == nullptr) return;
    if (!webkit_web_view_is_loading(view)) {
      set(page.get());
      return;
    }
    // Made on first need and then kept. If no such cursor can be made, the page's own stays.
    if (!busy)
      busy = GObjectPtr<GdkCursor>::adopt(
          gdk_cursor_new_from_name(gdk_window_get_display(window), "progress"));
    if (busy) set(busy.get());
  }

  // Harmless when repeated, as both fields are cleared. It runs on unrealize, before a new realize
  // and when the state is freed.
  void detach() {
    if (window != nullptr && cursor_handler != 0)
      g_signal_handler_disconnect(window, cursor_handler);
    cursor_handler = 0;
    window = nullptr;
  }
};

BusyPointer* state_of(WebKitWebView* view) {
  return static_cast<BusyPointer*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

void on_cursor(GdkWindow* window, GParamSpec*, gpointer data) {
  auto& s = *static_cast<BusyPointer*>(data);
  if (s.setting) return;
  // WebKit's: kept for the end of the load, and covered while the load runs.
  GdkCursor* cursor = gdk_window_get_cursor(window);
  if (cursor != nullptr && cursor == s.busy.get()) return;
  // If the page asks for a hand during a load, the hand is kept here and apply covers it again;
  // once loading ends, apply gives the hand back.
  s.page = cursor != nullptr ? GObjectPtr<GdkCursor>::retain(cursor) : GObjectPtr<GdkCursor>();
  s.apply();
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto& s = *static_cast<BusyPointer*>(data);
  s.detach();
  s.window = gtk_widget_get_window(widget);
  if (s.window == nullptr) return;
  // A cursor set before the handler is connected sends no notification, so it is read here.
  GdkCursor* current = gdk_window_get_cursor(s.window);
  s.page = current != nullptr ? GObjectPtr<GdkCursor>::retain(current) : GObjectPtr<GdkCursor>();
  s.cursor_handler = g_signal_connect(s.window, "notify::cursor",
                                      G_CALLBACK((guarded<"the busy pointer", on_cursor>)), &s);
  s.apply();
}

void on_unrealize(GtkWidget*, gpointer data) {
  static_cast<BusyPointer*>(data)->detach();
}

void on_loading(WebKitWebView* view, GParamSpec*, gpointer) {
  if (BusyPointer* s = state_of(view)) s->apply();
}

}  // namespace

void show_busy_pointer(WebKitWebView* view) {
  auto* s = new BusyPointer;
  s->view = view;
  g_object_set_data_full(G_OBJECT(view), kStateKey, s, [](gpointer p) {
    auto* s = static_cast<BusyPointer*>(p);
    s->detach();
    delete s;
  });
  // Connected after the default handler, which creates the window that on_realize reads.
  g_signal_connect_after(view, "realize", G_CALLBACK((guarded<"the busy pointer", on_realize>)), s);
  g_signal_connect(view, "unrealize", G_CALLBACK((guarded<"the busy pointer", on_unrealize>)), s);
  g_signal_connect(view, "notify::is-loading",
                   G_CALLBACK((guarded<"the busy pointer", on_loading>)), nullptr);
  // A view already realized will not send the signal now, so its window is taken up directly.
  if (gtk_widget_get_realized(GTK_WIDGET(view))) on_realize(GTK_WIDGET(view), s);
}

}  // namespace tovina::webview::gtk
