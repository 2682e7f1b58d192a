// Hand-back of tasks to the GLib main loop of the default main context.
//
// Threads: post() and close() are safe from any thread. The queue holds no thread, so the last
// reference may be dropped anywhere (a responder kept by a worker holds one).
#pragma once

#include <functional>
#include <mutex>

namespace tovina::webview::gtk {

class MainThreadQueue {
 public:
  // Queues the task as an idle source; tasks run from the loop in posting order. Returns false
  // once closed. A task that never runs is destroyed by GLib's destroy notify.
  bool post(std::function<void()> task);
  // From now on post() refuses tasks (the loop has ended).
  void close();

 private:
  std::mutex mutex_;  // guards open_, read by every posting thread
  bool open_ = true;
};

}  // namespace tovina::webview::gtk
