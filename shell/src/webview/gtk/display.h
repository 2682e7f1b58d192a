// The display as the layer reports it: monitors, the pointer, scale factors and the desktop's
// theme, in physical pixels where the interface says so.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

Monitor monitor_of(GdkMonitor* monitor);
// A logical length in physical pixels; negative lengths count as 0.
std::uint32_t physical(int logical, int scale);

std::vector<Monitor> display_monitors();
// X servers without a RandR primary output (Xvfb) name none: the first monitor stands in.
std::optional<Monitor> display_primary_monitor();
Result<PhysicalPosition> display_cursor_position();
// The monitor that holds most of the widget's window; nullopt before it is realized.
std::optional<Monitor> monitor_of_widget(GtkWidget* widget);
// Dark when the desktop prefers a dark theme or its theme's name says so.
Theme desktop_theme();

}  // namespace tovina::webview::gtk
