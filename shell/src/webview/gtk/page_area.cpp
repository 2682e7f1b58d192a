/*
 * Stacks a window's page and the bars around it in one box, then leaves the settings on the view,
 * where page_area_of copies them for a child window.
 */
#include "webview/gtk/page_area.h"

#include <utility>

#include "webview/gtk/download_notice.h"
#include "webview/gtk/load_progress.h"
#include "webview/gtk/request_notice.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kAreaKey[] = "tovina-page-area";

}  // namespace

void pack_page_area(GtkWindow* window, GtkBox* box, WebKitWebView* view, PageArea area) {
  // From the bottom up.
  gtk_box_pack_end(box, download_notice_area_new(view), FALSE, FALSE, 0);
  // The one part that expands: the page takes the height the bars leave.
  gtk_box_pack_end(box, with_load_progress(view), TRUE, TRUE, 0);
  gtk_box_pack_end(box, request_notice_area_new(view), FALSE, FALSE, 0);
  gtk_box_pack_end(box, permission_bar_new(view, area.permissions), FALSE, FALSE, 0);
  if (GtkWidget* find = add_page_keys(window, view, area.keys))
    gtk_box_pack_end(box, find, FALSE, FALSE, 0);
  // Moved last, since the calls above still read it; the view owns the heap copy and deletes it.
  g_object_set_data_full(G_OBJECT(view), kAreaKey, new PageArea(std::move(area)),
                         [](gpointer p) { delete static_cast<PageArea*>(p); });
}

PageArea page_area_of(WebKitWebView* view) {
  // Null for a view that was not packed here; it gets the default settings.
  const auto* area = static_cast<const PageArea*>(g_object_get_data(G_OBJECT(view), kAreaKey));
  return area != nullptr ? *area : PageArea{};
}

}  // namespace tovina::webview::gtk
