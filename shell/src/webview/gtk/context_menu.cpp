/*
 * Edits the menu WebKit proposes, just before it is shown: the unwanted stock items go first, then
 * the separators their removal left stray.
 */
#include "webview/gtk/context_menu.h"

#include "common/guard.h"

namespace tovina::webview::gtk {
namespace {

// The developer setting is read each time a menu opens, so a change to it counts from the next
// menu on.
bool dropped(WebKitWebView* view, WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
    default:
      return false;
  }
}

bool is_separator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item) != FALSE;
}

// Separators only between groups: none first, last or twice in a row.
void drop_stray_separators(WebKitContextMenu* menu) {
  // The walk is over a copy because removing an item changes the menu's own list. "previous" is
  // the last item kept, not one already removed: for "separator, Copy, separator, separator" the
  // first and fourth go here, and the third, now last, goes after the loop.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  WebKitContextMenuItem* previous = nullptr;
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (is_separator(item) && (previous == nullptr || is_separator(previous))) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    previous = item;
  }
  g_list_free(items);
  if (previous != nullptr && is_separator(previous)) webkit_context_menu_remove(menu, previous);
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (dropped(view, webkit_context_menu_item_get_stock_action(item)))
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  drop_stray_separators(menu);
  // FALSE lets WebKit show the edited menu; TRUE would suppress it.
  return FALSE;
}

}  // namespace

void tidy_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK((guarded<"the context menu", on_context_menu>)),
                   nullptr);
}

}  // namespace tovina::webview::gtk
