#include "webview/gtk/main_thread_queue.h"

#include <glib.h>

#include <utility>

namespace tovina::webview::gtk {

bool MainThreadQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
  }
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // Exceptions never cross into GLib: a task that throws has simply failed.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

void MainThreadQueue::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace tovina::webview::gtk
