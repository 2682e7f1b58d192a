#include "webview/gtk/page_keys.h"

#include <algorithm>

#include "common/guard.h"
#include "webview/gtk/find_bar.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

// X11's numbers for the mouse's side buttons.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// Zoom steps of a tenth, within what pages stay usable at.
constexpr double kZoomStep = 1.1;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 5.0;

struct PageKeys {
  GtkWindow* window = nullptr;  // owns this object
  WebKitWebView* view = nullptr;
  PageKeySet set;
  FindBar* find = nullptr;  // owned by its widget; null without the browser keys
  SignalConnection buttons;
};

// Does nothing at either end of the history, yet the callers still report the event as handled, so
// it never reaches the page.
void go(WebKitWebView* view, bool back) {
  if (back && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
  if (!back && webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
}

// Reads the state from the GDK window instead of keeping a flag, so a change made by the window
// manager counts too. An unrealized window has no GDK window and is asked to go full screen.
void toggle_full_screen(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0)
    gtk_window_unfullscreen(window);
  else
    gtk_window_fullscreen(window);
}

// The zoom keys; false when the key is not one of them. Ctrl with or without Shift: "+" is a
// shifted key on most layouts.
bool zoom_key(WebKitWebView* view, guint key, guint mods) {
  if ((mods & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return false;
  double zoom = webkit_web_view_get_zoom_level(view);
  switch (key) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom = std::min(zoom * kZoomStep, kMaxZoom);
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      zoom = std::max(zoom / kZoomStep, kMinZoom);
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      zoom = 1.0;
      break;
    default:
      return false;
  }
  webkit_web_view_set_zoom_level(view, zoom);
  return true;
}

// The browser keys; false when the key is not one of them.
bool browser_key(PageKeys& keys, guint key, guint mods) {
  constexpr guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  if (key == GDK_KEY_f && mods == ctrl) {
    keys.find->open();
  } else if (key == GDK_KEY_F3 && (mods == 0 || mods == shift)) {
    keys.find->step(mods == shift);
  } else if (key == GDK_KEY_F11 && mods == 0) {
    toggle_full_screen(keys.window);
  } else if (key == GDK_KEY_F5 && mods == 0) {
    webkit_web_view_reload(keys.view);
  } else if (key == GDK_KEY_r && mods == ctrl && keys.set.reload_with_ctrl_r) {
    webkit_web_view_reload(keys.view);
  } else if (key == GDK_KEY_r && mods == (ctrl | shift)) {
    webkit_web_view_reload_bypass_cache(keys.view);
  } else if ((key == GDK_KEY_Left && mods == alt) || (key == GDK_KEY_Back && mods == 0)) {
    go(keys.view, true);
  } else if ((key == GDK_KEY_Right && mods == alt) || (key == GDK_KEY_Forward && mods == 0)) {
    go(keys.view, false);
  } else {
    return false;
  }
  return true;
}

// Before the menu's accelerators and the focused widget: these keys mean the same wherever
// the focus is, the page's text fields included.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& keys = *static_cast<PageKeys*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (keys.set.browser && browser_key(keys, key, mods)) return TRUE;
  // The zoom keys by the key pressed, not its lower case: "+" has none.
  return keys.set.zoom && zoom_key(keys.view, event->keyval, mods) ? TRUE : FALSE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& keys = *static_cast<PageKeys*>(data);
  if (event->type != GDK_BUTTON_PRESS || !keys.set.browser) return FALSE;
  if (event->button == kBackButton) {
    go(keys.view, true);
    return TRUE;
  }
  if (event->button == kForwardButton) {
    go(keys.view, false);
    return TRUE;
  }
  return FALSE;
}

void forget_page_keys(GtkWidget*, gpointer data) {
  delete static_cast<PageKeys*>(data);
}

}  // namespace

GtkWidget* add_page_keys(GtkWindow* window, WebKitWebView* view, PageKeySet set) {
  auto* keys = new PageKeys{window, view, set, set.browser ? new FindBar(view) : nullptr, {}};
  g_signal_connect(window, "key-press-event", G_CALLBACK((guarded<"the page keys", on_key>)), keys);
  keys->buttons = {view,
                   g_signal_connect(view, "button-press-event",
                                    G_CALLBACK((guarded<"the page buttons", on_button>)), keys)};
  g_signal_connect(window, "destroy", G_CALLBACK((guarded<"the page keys' end", forget_page_keys>)),
                   keys);
  return keys->find != nullptr ? keys->find->widget() : nullptr;
}

}  // namespace tovina::webview::gtk
