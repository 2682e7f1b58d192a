#include "webview/gtk/desktop_notifications.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "common/guard.h"
#include "platform/i18n/i18n.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// The notification is held strongly so that a click can still be reported to it; the view is held
// weakly so that an open notification does not keep a closed page's view alive.
struct Shown {
  GObjectPtr<WebKitNotification> notification;
  GWeakRef view;
};

// The desktop's ids of the notifications shown and not yet closed.
class Registry {
 public:
  static Registry& get() {
    static Registry* registry = new Registry;  // lives as long as the process
    return *registry;
  }

  GDBusConnection* bus() {
    // Asked once: without a session bus, every later notification would wait on another
    // attempt to reach one, on the main thread.
    if (bus_ == nullptr && !bus_tried_) {
      bus_tried_ = true;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (bus_ == nullptr) return nullptr;
      g_dbus_connection_signal_subscribe(
          bus_, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          guarded<"a desktop notification's signal", on_signal>, this, nullptr);
    }
    return bus_;
  }

  void add(guint32 id, WebKitNotification* n, WebKitWebView* view) {
    // Notifications of pages that have gone are let go of here: the desktop may never say
    // that it closed them.
    for (auto it = shown_.begin(); it != shown_.end();) {
      GObject* alive = static_cast<GObject*>(g_weak_ref_get(&it->second.view));
      if (alive != nullptr) {
        g_object_unref(alive);
        ++it;
      } else {
        g_weak_ref_clear(&it->second.view);
        it = shown_.erase(it);
      }
    }
    auto& s = shown_[id];
    s.notification = GObjectPtr<WebKitNotification>::retain(n);
    g_weak_ref_init(&s.view, view);
    g_object_set_data(G_OBJECT(n), "tovina-desktop-id", GUINT_TO_POINTER(id));
  }

  // An unknown id is normal here: after the page closes a notification, the desktop's own
  // NotificationClosed for the same id finds the entry already gone. The weak reference is cleared
  // before its memory is freed.
  void drop(guint32 id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    g_weak_ref_clear(&it->second.view);
    shown_.erase(it);
  }

  // Forgets a notification that a new one replaces: its page closing it later must not close
  // the new one, which the desktop shows under the same id.
  void detach(guint32 id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    g_signal_handlers_disconnect_matched(it->second.notification.get(), G_SIGNAL_MATCH_DATA, 0, 0,
                                         nullptr, nullptr, this);
    drop(id);
  }

  // The desktop's id of the view's notification with this tag, which a new one replaces.
  guint32 tagged(WebKitWebView* view, const char* tag) {
    if (tag == nullptr || *tag == '\0') return 0;
    for (auto& [id, s] : shown_) {
      if (!is_of(s, view)) continue;
      const char* t = webkit_notification_get_tag(s.notification.get());
      if (t != nullptr && g_strcmp0(t, tag) == 0) return id;
    }
    return 0;
  }

  // Withdraws every notification the view's pages showed: they go with their page.
  void close_all_of(WebKitWebView* view) {
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (!is_of(it->second, view)) {
        ++it;
        continue;
      }
      const guint32 id = it->first;
      // Its page's own close is not told again.
      g_signal_handlers_disconnect_matched(it->second.notification.get(), G_SIGNAL_MATCH_DATA, 0, 0,
                                           nullptr, nullptr, this);
      g_weak_ref_clear(&it->second.view);
      it = shown_.erase(it);
      if (bus_ != nullptr) {
        g_dbus_connection_call(bus_, kService, kPath, kInterface, "CloseNotification",
                               g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
      }
    }
  }

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* name, GVariant* parameters, gpointer self) {
    auto& r = *static_cast<Registry*>(self);
    guint32 id = 0;
    if (g_strcmp0(name, "ActionInvoked") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      auto it = r.shown_.find(id);
      // The desktop may also signal ids that belong to other programs; those are not in the map
      // and are passed over.
      if (it == r.shown_.end()) return;
      // Yields a strong reference or null, so the view cannot vanish while its window is raised,
      // and must be released afterwards.
      auto* view = static_cast<GtkWidget*>(g_weak_ref_get(&it->second.view));
      if (view != nullptr) {
        if (GtkWidget* top = gtk_widget_get_toplevel(view); GTK_IS_WINDOW(top)) {
          gtk_widget_show(top);
          gtk_window_present(GTK_WINDOW(top));
        }
        g_object_unref(view);
      }
      webkit_notification_clicked(it->second.notification.get());
    } else if (g_strcmp0(name, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      r.drop(id);
    }
  }

  static bool is_of(Shown& s, WebKitWebView* view) {
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&s.view));
    if (alive != nullptr) g_object_unref(alive);
    return alive == G_OBJECT(view);
  }

  GDBusConnection* bus_ = nullptr;
  bool bus_tried_ = false;
  std::map<guint32, Shown> shown_;
};

constexpr char kClosedEarlyKey[] = "tovina-closed-early";

void close_at_desktop(guint32 id) {
  if (GDBusConnection* bus = Registry::get().bus()) {
    g_dbus_connection_call(bus, kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }
}

void on_page_closed(WebKitNotification* n, gpointer) {
  const guint32 id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(n), "tovina-desktop-id"));
  if (id == 0) {
    // Closed (or replaced) before the desktop said which one it is: closed once it does.
    g_object_set_data(G_OBJECT(n), kClosedEarlyKey, GINT_TO_POINTER(1));
    return;
  }
  close_at_desktop(id);
  Registry::get().drop(id);
}

struct Pending {
  GObjectPtr<WebKitNotification> notification;
  GWeakRef view;
  guint32 replaces = 0;  // the desktop's id of the notification with the same tag
};

void on_view_gone(GtkWidget* view, gpointer) {
  Registry::get().close_all_of(WEBKIT_WEB_VIEW(view));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) Registry::get().close_all_of(view);
}

// A page's notifications go when its document does: a new one commits or the view goes.
void follow_pages(WebKitWebView* view) {
  constexpr char kFollowedKey[] = "tovina-notifications-followed";
  if (g_object_get_data(G_OBJECT(view), kFollowedKey) != nullptr) return;
  g_object_set_data(G_OBJECT(view), kFollowedKey, GINT_TO_POINTER(1));
  g_signal_connect(view, "destroy",
                   G_CALLBACK((guarded<"the notifications of a closed page", on_view_gone>)),
                   nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"the notifications of a page left", on_load_changed>)),
                   nullptr);
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  auto view =
      GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&pending->view)));
  g_weak_ref_clear(&pending->view);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply != nullptr) {
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    WebKitNotification* n = pending->notification.get();
    if (id != 0 && (!view || g_object_get_data(G_OBJECT(n), kClosedEarlyKey) != nullptr)) {
      close_at_desktop(id);  // its page closed it, or went, while the desktop was asked
    } else if (id != 0) {
      Registry::get().add(id, n, view.get());
    }
  }
}

}  // namespace

bool show_desktop_notification(WebKitWebView* view, WebKitNotification* notification) {
  GDBusConnection* bus = Registry::get().bus();
  if (bus == nullptr) return false;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // "default" is the click on the notification itself.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", _("Open"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (const gchar* program = g_get_prgname())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(program));
  const gchar* title = webkit_notification_get_title(notification);
  const gchar* body = webkit_notification_get_body(notification);
  follow_pages(view);
  // A notification replaces the page's earlier one with the same tag, in place.
  const guint32 replaces = Registry::get().tagged(view, webkit_notification_get_tag(notification));
  Registry::get().detach(replaces);
  GVariant* parameters = g_variant_new(
      "(susssasa{sv}i)", g_get_application_name() ? g_get_application_name() : "", replaces, "",
      title != nullptr ? title : "", body != nullptr ? body : "", &actions, &hints, -1);
  auto* pending = new Pending{GObjectPtr<WebKitNotification>::retain(notification), {}, replaces};
  g_signal_connect(notification, "closed",
                   G_CALLBACK((guarded<"a page's closed notification", on_page_closed>)),
                   &Registry::get());
  g_weak_ref_init(&pending->view, view);
  g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         guarded<"a desktop notification", on_notified>, pending);
  return true;
}

}  // namespace tovina::webview::gtk
