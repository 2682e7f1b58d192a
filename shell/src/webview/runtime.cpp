#include "webview/runtime.h"

#include "common/guard.h"

#include <unistd.h>

#include <algorithm>

namespace tovina::webview {

ThreadPoolRuntime::ThreadPoolRuntime(std::size_t threads, PostToMain post_to_main)
    : post_to_main_(std::move(post_to_main)) {
  if (threads == 0) threads = 1;
  states_.assign(threads, WorkerState::Running);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
}

ThreadPoolRuntime::~ThreadPoolRuntime() {
  shutdown();
}

void ThreadPoolRuntime::shutdown() {
  {
    std::unique_lock lock(mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    stopping_ = true;
    wake_.notify_all();
    // A parked worker never comes back: waiting for it would keep the process alive for ever.
    wake_.wait(lock, [&] {
      return std::ranges::none_of(states_, [](WorkerState s) { return s == WorkerState::Running; });
    });
  }
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    if (states_[i] == WorkerState::Parked) {
      workers_[i].detach();
    } else {
      workers_[i].join();
    }
  }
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

bool ThreadPoolRuntime::mark_parked() {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    if (workers_[i].get_id() != self) continue;
    states_[i] = WorkerState::Parked;
    wake_.notify_all();
    return true;
  }
  return false;
}

void ThreadPoolRuntime::park() {
  // pause() needs no object that could be destroyed while this thread waits.
  for (;;) pause();
}

void ThreadPoolRuntime::work(std::size_t index) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Accepted tasks still run when stopping: each may hold a page's pending call.
      if (queue_.empty()) {
        states_[index] = WorkerState::Done;
        wake_.notify_all();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws has failed alone: the worker and the process carry on. What it held
    // (a page's responder) is released with it.
    run_guarded("a worker task", task);
  }
}

}  // namespace tovina::webview
