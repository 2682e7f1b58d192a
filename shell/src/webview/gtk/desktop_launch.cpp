/*
 * Opens a URI with its default application through a GDK launch context whose signals switch the
 * file-creation mask around the start. "launch-started" creates the mask object, and "launched" or
 * "launch-failed" destroys it. The state they share hangs on the context, not on the caller's
 * stack, because the signals may come after the call has returned.
 */
#include "webview/gtk/desktop_launch.h"

#include <memory>

#include "browser/private_files.h"
#include "common/guard.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

// GIO may start the program after the launch call has returned, so the mask is the user's
// from "launch-started", emitted right before the program starts, until it has.
struct Launch {
  std::unique_ptr<UserMaskForChildren> mask;
};

void on_started(GAppLaunchContext*, GAppInfo*, GVariant*, gpointer data) {
  static_cast<Launch*>(data)->mask = std::make_unique<UserMaskForChildren>();
}

// Resetting an empty pointer does nothing, so a launch that fails before "launch-started" may end
// here too.
void on_ended(GAppLaunchContext*, gpointer data) {
  static_cast<Launch*>(data)->mask.reset();
}

void on_launched(GAppLaunchContext* context, GAppInfo*, GVariant*, gpointer data) {
  on_ended(context, data);
}

void on_failed(GAppLaunchContext* context, const char*, gpointer data) {
  on_ended(context, data);
}

}  // namespace

bool show_uri_as_user(GtkWidget* near, const std::string& uri, GError** error) {
  auto context = GObjectPtr<GdkAppLaunchContext>::adopt(
      gdk_display_get_app_launch_context(gtk_widget_get_display(near)));
  gdk_app_launch_context_set_timestamp(context.get(), GDK_CURRENT_TIME);
  if (GdkScreen* screen = gtk_widget_get_screen(near))
    gdk_app_launch_context_set_screen(context.get(), screen);
  auto* launch = new Launch;
  // The context owns the Launch and deletes it when it is itself finalized, so the handlers' raw
  // pointer lasts as long as they can be called, and a mask still held then is dropped.
  g_object_set_data_full(G_OBJECT(context.get()), "tovina-launch", launch,
                         [](gpointer p) { delete static_cast<Launch*>(p); });
  g_signal_connect(context.get(), "launch-started",
                   G_CALLBACK((guarded<"starting a desktop application", on_started>)), launch);
  g_signal_connect(context.get(), "launched",
                   G_CALLBACK((guarded<"starting a desktop application", on_launched>)), launch);
  g_signal_connect(context.get(), "launch-failed",
                   G_CALLBACK((guarded<"starting a desktop application", on_failed>)), launch);
  return g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                           error) != FALSE;
}

}  // namespace tovina::webview::gtk
