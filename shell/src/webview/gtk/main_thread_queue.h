// Hand-back of tasks to the GLib main loop of the default main context.
//
// Threads: post() and close() are safe from any thread. The queue holds no thread, so the last
// reference may be dropped anywhere (a responder kept by a worker holds one).
#pragma once

#include <functional>
#include <memory>

namespace tovina::webview::gtk {

class MainThreadQueue {
 public:
  MainThreadQueue();
  // Closes the queue.
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Queues the task; tasks run from the default main context's loop in posting order (one
  // source of the queue, at default priority, wakes for them). Returns false
  // once closed, and the task is destroyed. A task that throws is reported as one line on
  // standard error; the loop goes on with the next.
  bool post(std::function<void()> task);
  // From now on post() refuses tasks and no queued task runs; the queued ones are destroyed
  // here, so nothing they hold stays behind in the main context.
  void close();

  // Shared by the queue and its queued tasks; defined with the code.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tovina::webview::gtk
