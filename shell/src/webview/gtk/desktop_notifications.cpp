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

  void drop(guint32 id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    g_weak_ref_clear(&it->second.view);
    shown_.erase(it);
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
      if (it == r.shown_.end()) return;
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

  GDBusConnection* bus_ = nullptr;
  bool bus_tried_ = false;
  std::map<guint32, Shown> shown_;
};

void on_page_closed(WebKitNotification* n, gpointer) {
  const guint32 id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(n), "tovina-desktop-id"));
  if (id == 0) return;
  auto& registry = Registry::get();
  if (GDBusConnection* bus = registry.bus()) {
    g_dbus_connection_call(bus, kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }
  registry.drop(id);
}

struct Pending {
  GObjectPtr<WebKitNotification> notification;
  GWeakRef view;
};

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
    if (id != 0 && view) {
      Registry::get().add(id, pending->notification.get(), view.get());
      g_signal_connect(pending->notification.get(), "closed",
                       G_CALLBACK((guarded<"a page's closed notification", on_page_closed>)),
                       nullptr);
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
  GVariant* parameters = g_variant_new(
      "(susssasa{sv}i)", g_get_application_name() ? g_get_application_name() : "", 0u, "",
      title != nullptr ? title : "", body != nullptr ? body : "", &actions, &hints, -1);
  auto* pending = new Pending{GObjectPtr<WebKitNotification>::retain(notification), {}};
  g_weak_ref_init(&pending->view, view);
  g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         guarded<"a desktop notification", on_notified>, pending);
  return true;
}

}  // namespace tovina::webview::gtk
