#include "webview/gtk/main_thread_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

#include "common/guard.h"

namespace tovina::webview::gtk {

// The open flag and the queued tasks change under one lock, so a post racing with close()
// either lands in the queue close() empties or is refused. GLib is never called under the
// lock: waking the loop may block until the main thread reads, and the main thread takes
// the lock to run tasks.
struct MainThreadQueue::State {
  std::mutex mutex;
  bool open = true;
  std::deque<std::function<void()>> tasks;
  GSource* source = nullptr;  // ours, attached to the default main context until close()
};

namespace {

using State = MainThreadQueue::State;

// Ready once its ready time is due: post() sets it to "now", dispatch clears it.
GSourceFuncs g_queue_funcs = {
    nullptr,
    nullptr,
    [](GSource*, GSourceFunc callback, gpointer data) -> gboolean { return callback(data); },
    nullptr,
    nullptr,
    nullptr};

gboolean run_queued(gpointer data) {
  auto& state = **static_cast<std::shared_ptr<State>*>(data);
  g_source_set_ready_time(state.source, -1);
  // Only what was queued when this dispatch began, one at a time and checking the flag before
  // each: nothing runs once closed, and threads that keep posting cannot starve the loop's
  // other sources (input, redraws).
  std::size_t due;
  {
    std::lock_guard lock(state.mutex);
    due = state.tasks.size();
  }
  for (; due > 0; --due) {
    std::function<void()> task;
    {
      std::lock_guard lock(state.mutex);
      if (!state.open || state.tasks.empty()) return G_SOURCE_CONTINUE;
      task = std::move(state.tasks.front());
      state.tasks.pop_front();
    }
    run_guarded("a main-loop task", task);
  }
  bool more;
  {
    std::lock_guard lock(state.mutex);
    more = state.open && !state.tasks.empty();
  }
  if (more) g_source_set_ready_time(state.source, 0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

MainThreadQueue::MainThreadQueue() : state_(std::make_shared<State>()) {
  GSource* source = g_source_new(&g_queue_funcs, sizeof(GSource));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // A task may run a nested loop (a dialog); later tasks must still reach it.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_ready_time(source, -1);
  g_source_set_callback(source, guarded<"the main-loop queue", run_queued, G_SOURCE_CONTINUE>,
                        new std::shared_ptr<State>(state_),
                        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  state_->source = source;
  g_source_attach(source, nullptr);
}

MainThreadQueue::~MainThreadQueue() {
  close();
  g_source_unref(state_->source);
}

bool MainThreadQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->open) {
      state_->tasks.push_back(std::move(task));
    } else {
      return false;  // the task goes with this frame, outside the lock
    }
  }
  g_source_set_ready_time(state_->source, 0);
  return true;
}

void MainThreadQueue::close() {
  std::deque<std::function<void()>> dropped;
  bool was_open;
  {
    std::lock_guard lock(state_->mutex);
    was_open = state_->open;
    state_->open = false;
    dropped.swap(state_->tasks);
  }
  // Outside the lock: a task's captures may post again as they go (and are refused).
  dropped.clear();
  if (was_open) g_source_destroy(state_->source);
}

}  // namespace tovina::webview::gtk
