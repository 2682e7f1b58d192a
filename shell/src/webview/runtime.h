// The async runtime of the product: a fixed pool of worker threads, and the hand-back to the
// main loop through a function the backend supplies.
//
// Threads: spawn and post_to_main are safe from any thread. The destructor must not run on
// a worker of the pool; it waits for every task already spawned to end, then joins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "webview/webview.h"

namespace tovina::webview {

class ThreadPoolRuntime final : public Runtime {
 public:
  // post_to_main queues a task on the main loop and reports whether the loop took it.
  using PostToMain = std::function<bool(std::function<void()>)>;

  ThreadPoolRuntime(std::size_t threads, PostToMain post_to_main);
  ~ThreadPoolRuntime() override;
  ThreadPoolRuntime(const ThreadPoolRuntime&) = delete;
  ThreadPoolRuntime& operator=(const ThreadPoolRuntime&) = delete;

  // Tasks spawned after destruction has begun are dropped.
  void spawn(std::function<void()> task) override;
  bool post_to_main(std::function<void()> task) override;

 private:
  void work();

  PostToMain post_to_main_;
  // The queue is shared by every worker and every spawning thread: it needs its lock.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tovina::webview
