/*
 * Wraps a web view in an overlay and lays a progress bar over its top edge, driven by the view's
 * own signals. Once with_load_progress() has connected the handlers, the view's loading
 * notifications show, fill and hide the line, and Escape can stop the load. The handlers keep no
 * state between calls; they ask the view afresh.
 */
#include "webview/gtk/load_progress.h"

#include "common/guard.h"
#include "platform/i18n/i18n.h"
#include "webview/gtk/busy_pointer.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStyleClass[] = "tovina-load-progress";

// Thin, and no trough: only the filled part shows, over the page's top edge.
constexpr char kStyle[] =
    "progressbar.tovina-load-progress trough, progressbar.tovina-load-progress progress "
    "{ min-height: 3px; border: none; border-radius: 0; }"
    "progressbar.tovina-load-progress trough { background: transparent; box-shadow: none; }";

// The provider applies to the whole screen, so one serves the lines of later views too. The plain
// static flag relies on main-thread use.
void add_style_once() {
  static bool added = false;
  if (added) return;
  added = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider; this drops only the creating one.
  g_object_unref(provider);
}

void on_progress(WebKitWebView* view, GParamSpec*, GtkProgressBar* line) {
  gtk_progress_bar_set_fraction(line, webkit_web_view_get_estimated_load_progress(view));
}

void on_loading(WebKitWebView* view, GParamSpec*, GtkWidget* line) {
  if (webkit_web_view_is_loading(view)) {
    // Set before showing, or the line would appear with the fill the previous load left, such as
    // 1.0.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(line),
                                  webkit_web_view_get_estimated_load_progress(view));
    gtk_widget_show(line);
  } else {
    gtk_widget_hide(line);
  }
}

gboolean on_key(WebKitWebView* view, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape || !webkit_web_view_is_loading(view)) return FALSE;
  // While nothing is loading, Escape stays the page's own (closing its dialogs and menus).
  webkit_web_view_stop_loading(view);
  // TRUE ends the key's handling, so the page does not also see the Escape that stopped its load.
  return TRUE;
}

}  // namespace

GtkWidget* with_load_progress(WebKitWebView* view) {
  add_style_once();
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  GtkWidget* line = gtk_progress_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(line), kStyleClass);
  gtk_widget_set_valign(line, GTK_ALIGN_START);
  gtk_widget_set_halign(line, GTK_ALIGN_FILL);
  // Keeps a gtk_widget_show_all() on the window from revealing the line while idle; on_loading's
  // direct show still works.
  gtk_widget_set_no_show_all(line, TRUE);
  atk_object_set_name(gtk_widget_get_accessible(line), _("Loading the page"));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), line);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), line, TRUE);
  // The line is a child of the overlay, which the view's window outlives only by its
  // destruction order; the handlers go with the line.
  g_signal_connect_object(view, "notify::estimated-load-progress",
                          G_CALLBACK((guarded<"the load progress line", on_progress>)), line,
                          GConnectFlags{});
  g_signal_connect_object(view, "notify::is-loading",
                          G_CALLBACK((guarded<"the load progress line", on_loading>)), line,
                          GConnectFlags{});
  // This handler uses nothing but the view, so it needs no tie to the line.
  g_signal_connect(view, "key-press-event", G_CALLBACK((guarded<"stopping a load", on_key>)),
                   nullptr);
  show_busy_pointer(view);
  // The overlay itself is returned unshown, for the caller to show.
  gtk_widget_show(GTK_WIDGET(view));
  return overlay;
}

}  // namespace tovina::webview::gtk
