// Serves the single-instance claim on the main loop: a later launch's raise request brings
// the shell's window to the front, or is told that this shell is ending, so that the launch
// waits for the claim instead (the relaunch after an update).
//
// Threads: main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "browser/single_instance.h"

namespace tovina::webview::gtk {

// Brings the window to the front for a later launch, with its startup id when it sent one.
void present_for_launch(GtkWindow* window, const std::string& startup_id);

class InstanceWatch {
 public:
  // raise(startup_id) brings a window to the front; false when the shell is ending.
  using Raise = std::function<bool(const std::string& startup_id)>;
  InstanceWatch(std::shared_ptr<instance::Claim> claim, Raise raise);
  ~InstanceWatch();
  InstanceWatch(const InstanceWatch&) = delete;
  InstanceWatch& operator=(const InstanceWatch&) = delete;

  // Stops serving and drops the claim: a launch from now on takes it.
  void release();

 private:
  struct Pending {
    std::unique_ptr<instance::Peer> peer;
    guint io = 0, timer = 0;
  };
  static gboolean on_listen(gint fd, GIOCondition, gpointer self);
  static gboolean on_listen_failed(gint fd, GIOCondition, gpointer self) noexcept;
  static gboolean on_peer(gint fd, GIOCondition, gpointer self);
  static gboolean on_peer_failed(gint fd, GIOCondition, gpointer self) noexcept;
  static gboolean on_peer_timeout(gpointer data);
  void drop(int fd) noexcept;

  std::shared_ptr<instance::Claim> claim_;
  Raise raise_;
  guint listen_source_ = 0;
  std::map<int, Pending> pending_;
};

}  // namespace tovina::webview::gtk
