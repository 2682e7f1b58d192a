/*
 * Builds a widget that stays hidden until the view commits a document whose address yields a label
 * against the stored home address, then shows an icon and the site's name. The widget carries its
 * own state as object data; a handler on the view looks it up at each commit and redraws from it.
 * Creation draws nothing, so the bar has to be made before the load whose site it should show.
 */
#include "webview/gtk/page_origin_bar.h"

#include <memory>
#include <utility>

#include "browser/page_origin_label.h"
#include "common/guard.h"
#include "platform/i18n/i18n.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-page-origin-bar";

// Freed with the bar. The widget pointers hold no references: icon and label are the bar's
// children.
struct OriginBar {
  std::string home;
  GtkWidget* bar = nullptr;
  GtkWidget* icon = nullptr;
  GtkWidget* label = nullptr;
};

void show_label(OriginBar& s, const char* uri) {
  const auto label = page_origin_label(uri != nullptr ? uri : "", s.home);
  // The previous document may have left the bar showing, so it is hidden again here.
  if (!label) {
    gtk_widget_hide(s.bar);
    return;
  }
  gtk_image_set_from_icon_name(
      GTK_IMAGE(s.icon), label->secure ? "channel-secure-symbolic" : "channel-insecure-symbolic",
      GTK_ICON_SIZE_MENU);
  const std::string text =
      label->secure ? label->site : i18n::fill(_("Not secure \u2014 {}"), {label->site});
  gtk_label_set_text(GTK_LABEL(s.label), text.c_str());
  gtk_widget_show(s.bar);
}

// At commit: the address of the document now shown, not of one still being asked for.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer bar) {
  auto* s = static_cast<OriginBar*>(g_object_get_data(G_OBJECT(bar), kStateKey));
  if (event == WEBKIT_LOAD_COMMITTED && s != nullptr) show_label(*s, webkit_web_view_get_uri(view));
}

}  // namespace

GtkWidget* page_origin_bar_new(WebKitWebView* view, std::string home) {
  auto owned = std::make_unique<OriginBar>();
  OriginBar& s = *owned;
  s.home = std::move(home);
  s.bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(s.bar), 4);
  // Keeps a show_all on the window from revealing the bar before show_label has filled it. The
  // bar's children are skipped too, so icon and label are shown one by one below.
  gtk_widget_set_no_show_all(s.bar, TRUE);
  atk_object_set_name(gtk_widget_get_accessible(s.bar), _("Site of this page"));
  s.icon = gtk_image_new();
  s.label = gtk_label_new("");
  gtk_label_set_selectable(GTK_LABEL(s.label), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(s.label), PANGO_ELLIPSIZE_START);  // the domain's end counts
  gtk_box_pack_start(GTK_BOX(s.bar), s.icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(s.bar), s.label, TRUE, TRUE, 0);
  gtk_widget_set_halign(s.label, GTK_ALIGN_START);
  gtk_widget_show(s.icon);
  gtk_widget_show(s.label);
  // The state goes with the bar, and the handler too, whichever of bar and view goes first.
  g_object_set_data_full(G_OBJECT(s.bar), kStateKey, owned.release(),
                         [](gpointer data) { delete static_cast<OriginBar*>(data); });
  g_signal_connect_object(view, "load-changed",
                          G_CALLBACK((guarded<"the site bar of a child window", on_load_changed>)),
                          s.bar, GConnectFlags{});
  return s.bar;
}

}  // namespace tovina::webview::gtk
