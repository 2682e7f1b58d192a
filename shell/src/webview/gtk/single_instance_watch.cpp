#include "webview/gtk/single_instance_watch.h"

#include <glib-unix.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <utility>

#include "common/guard.h"

namespace tovina::webview::gtk {
namespace {

// A launch writes its one line right after connecting; one that does not is dropped.
constexpr guint kPeerTimeoutMs = 2000;

struct PeerTimer {
  InstanceWatch* watch;
  int fd;
};

}  // namespace

void present_for_launch(GtkWindow* window, const std::string& startup_id) {
  if (!startup_id.empty()) gtk_window_set_startup_id(window, startup_id.c_str());
  gtk_widget_show(GTK_WIDGET(window));
  // The request is no event of ours: present with the X server's time of now, since the time
  // of our last event is older than the focus the user has given another window since.
  guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) now = gdk_x11_get_server_time(gdk);
#endif
  gtk_window_present_with_time(window, now);
}

InstanceWatch::InstanceWatch(std::shared_ptr<instance::Claim> claim, Raise raise)
    : claim_(std::move(claim)), raise_(std::move(raise)) {
  if (claim_ && claim_->listen_fd() >= 0) {
    listen_source_ =
        g_unix_fd_add(claim_->listen_fd(), G_IO_IN,
                      guarded<"taking a later launch", on_listen, on_listen_failed>, this);
  }
}

InstanceWatch::~InstanceWatch() {
  if (listen_source_ != 0) g_source_remove(listen_source_);
  listen_source_ = 0;
  while (!pending_.empty()) drop(pending_.begin()->first);
}

void InstanceWatch::release() {
  if (listen_source_ != 0) g_source_remove(listen_source_);
  listen_source_ = 0;
  // Launches that are still waiting learn that this shell is ending.
  for (auto& [fd, p] : pending_) p.peer->answer(instance::Peer::Answer::Ending);
  while (!pending_.empty()) drop(pending_.begin()->first);
  if (claim_) claim_->release();
}

void InstanceWatch::drop(int fd) noexcept {
  auto it = pending_.find(fd);
  if (it == pending_.end()) return;
  Pending p = std::move(it->second);
  pending_.erase(it);
  if (p.io != 0) g_source_remove(p.io);
  if (p.timer != 0) g_source_remove(p.timer);
}

gboolean InstanceWatch::on_listen(gint, GIOCondition, gpointer self) {
  auto* watch = static_cast<InstanceWatch*>(self);
  while (auto peer = watch->claim_->accept()) {
    const int fd = peer->fd();
    Pending& p = watch->pending_[fd];
    p.peer = std::move(peer);
    p.io = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                         guarded<"answering a later launch", on_peer, on_peer_failed>, watch);
    p.timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPeerTimeoutMs, guarded<"a later launch's time-out", on_peer_timeout>,
        new PeerTimer{watch, fd}, [](gpointer d) { delete static_cast<PeerTimer*>(d); });
  }
  return G_SOURCE_CONTINUE;
}

// Later launches are no longer served: each finds its call unanswered and treats this shell
// as ending.
gboolean InstanceWatch::on_listen_failed(gint, GIOCondition, gpointer self) noexcept {
  static_cast<InstanceWatch*>(self)->listen_source_ = 0;
  return G_SOURCE_REMOVE;
}

gboolean InstanceWatch::on_peer(gint fd, GIOCondition, gpointer self) {
  auto* watch = static_cast<InstanceWatch*>(self);
  auto it = watch->pending_.find(fd);
  if (it == watch->pending_.end()) return G_SOURCE_REMOVE;
  instance::Peer& peer = *it->second.peer;
  switch (peer.read_available()) {
    case instance::Peer::Read::More:
      return G_SOURCE_CONTINUE;
    case instance::Peer::Read::Bad:
      break;
    case instance::Peer::Read::Request: {
      bool raised = false;
      run_guarded("raising a window for a later launch",
                  [&] { raised = watch->raise_ && watch->raise_(peer.startup_id()); });
      peer.answer(raised ? instance::Peer::Answer::Raised : instance::Peer::Answer::Ending);
      break;
    }
  }
  it->second.io = 0;  // this source ends by returning REMOVE
  watch->drop(fd);
  return G_SOURCE_REMOVE;
}

// The launch is let go unanswered, which it reads as this shell ending.
gboolean InstanceWatch::on_peer_failed(gint fd, GIOCondition, gpointer self) noexcept {
  auto* watch = static_cast<InstanceWatch*>(self);
  if (auto it = watch->pending_.find(fd); it != watch->pending_.end()) {
    it->second.io = 0;
    watch->drop(fd);
  }
  return G_SOURCE_REMOVE;
}

gboolean InstanceWatch::on_peer_timeout(gpointer data) {
  auto* t = static_cast<PeerTimer*>(data);
  auto it = t->watch->pending_.find(t->fd);
  if (it != t->watch->pending_.end()) {
    it->second.timer = 0;
    t->watch->drop(t->fd);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace tovina::webview::gtk
