/*
 * Queries GDK for monitors, the pointer and the theme. GDK reports logical units, so sizes and
 * positions are multiplied by a monitor's whole-number scale factor before they are returned.
 * Without a display, the monitor list is empty, the primary monitor is nullopt and the cursor
 * position is an error.
 */
#include "webview/gtk/display.h"

#include <algorithm>
#include <cstring>

namespace tovina::webview::gtk {

Monitor monitor_of(GdkMonitor* m) {
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m); model != nullptr) out.name = model;
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  const int scale = gdk_monitor_get_scale_factor(m);
  out.scale_factor = scale;
  // At scale 2, a 1920x1080 monitor is reported as 3840x2160. Negative sizes become 0 before the
  // unsigned cast, which would otherwise wrap them to huge values.
  out.size = {static_cast<std::uint32_t>(std::max(0, r.width * scale)),
              static_cast<std::uint32_t>(std::max(0, r.height * scale))};
  // Not clamped: a monitor left of or above the origin has negative coordinates.
  out.position = {r.x * scale, r.y * scale};
  return out;
}

std::uint32_t physical(int logical, int scale) {
  // Clamped before the cast: physical(800, 2) is 1600 and physical(-5, 2) is 0.
  return static_cast<std::uint32_t>(std::max(0, logical) * scale);
}

std::vector<Monitor> display_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(m));
  }
  return out;
}

std::optional<Monitor> display_primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0)
    m = gdk_display_get_monitor(display, 0);
  if (m == nullptr) return std::nullopt;
  return monitor_of(m);
}

Result<PhysicalPosition> display_cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  // Each lookup depends on the one before, so a missing display, seat or pointer ends in the same
  // error.
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
  // Uses the scale of the monitor under the pointer, or 1 if none is found.
  const int scale = m != nullptr ? gdk_monitor_get_scale_factor(m) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

std::optional<Monitor> monitor_of_widget(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk == nullptr) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (m == nullptr) return std::nullopt;
  return monitor_of(m);
}

Theme desktop_theme() {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme_name, nullptr);
  bool dark = prefer_dark != FALSE;
  if (theme_name != nullptr) {
    gchar* folded = g_ascii_strdown(theme_name, -1);
    // The name is lowercased first, so "Adwaita-dark" and "Foo-Dark" both count. Either sign is
    // enough: a light-sounding name does not override the dark preference.
    dark = dark || std::strstr(folded, "dark") != nullptr;
    g_free(folded);
    // g_object_get returned a copy of the name, which is freed here.
    g_free(theme_name);
  }
  return dark ? Theme::Dark : Theme::Light;
}

}  // namespace tovina::webview::gtk
