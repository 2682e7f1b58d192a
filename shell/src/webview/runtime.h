// The async runtime of the product: a fixed pool of worker threads, and the hand-back to the
// main loop through a function the backend supplies.
//
// Threads: spawn and post_to_main are safe from any thread. shutdown() and the destructor must
// not run on a worker of the pool; they wait for every task already spawned to end or to park,
// then join the workers (a parked one is left to end with the process).
//
// A task that throws fails alone: the exception is reported as one line on standard error,
// the task and what it holds are released, and its worker takes the next task.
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

// The shell's workers: enough for the update pass, the private scheme's file lookups and the
// plug-ins' blocking work at once, few enough to cost nothing when idle.
inline constexpr std::size_t kWorkerThreads = 4;

class ThreadPoolRuntime final : public Runtime {
 public:
  // post_to_main queues a task on the main loop and reports whether the loop took it.
  using PostToMain = std::function<bool(std::function<void()>)>;

  ThreadPoolRuntime(std::size_t threads, PostToMain post_to_main);
  ~ThreadPoolRuntime() override;
  ThreadPoolRuntime(const ThreadPoolRuntime&) = delete;
  ThreadPoolRuntime& operator=(const ThreadPoolRuntime&) = delete;

  // Tasks spawned after shutdown has begun are dropped.
  void spawn(std::function<void()> task) override;
  bool post_to_main(std::function<void()> task) override;

  // Runs the accepted tasks to their end (or until they park), then stops the workers. Later
  // calls do nothing.
  void shutdown();

  // From a task on a worker: counts the worker as parked for good, so shutdown() no longer
  // waits for it. Call before handing the work that ends the process to another thread.
  // Returns false when the calling thread is not a worker of this pool.
  bool mark_parked();
  // Blocks the calling thread for good; it touches nothing while it waits.
  [[noreturn]] static void park();

 private:
  void work(std::size_t index);

  PostToMain post_to_main_;
  // The queue is shared by every worker and every spawning thread: it needs its lock.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool shut_down_ = false;
  std::vector<std::thread> workers_;
  enum class WorkerState { Running, Done, Parked };
  std::vector<WorkerState> states_;  // guarded by mutex_
};

}  // namespace tovina::webview
