#include "webview/runtime.h"

namespace tovina::webview {

ThreadPoolRuntime::ThreadPoolRuntime(std::size_t threads, PostToMain post_to_main)
    : post_to_main_(std::move(post_to_main)) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPoolRuntime::~ThreadPoolRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

void ThreadPoolRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool ThreadPoolRuntime::post_to_main(std::function<void()> task) {
  return post_to_main_ && post_to_main_(std::move(task));
}

void ThreadPoolRuntime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Accepted tasks still run when stopping: each may hold a page's pending call.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace tovina::webview
