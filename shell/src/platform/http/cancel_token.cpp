/*
 * Sets the flag before waking the registered waits under the mutex, so a transfer that attaches
 * too late for the wake still sees the flag.
 */
#include <algorithm>

#include "platform/http/http_client.h"

namespace tovina::http {

void CancelToken::cancel() {
  cancelled_.store(true);
  std::lock_guard lock(mutex_);
  for (const Waiting& w : waiting_) w.wake(w.wait);
}

void CancelToken::attach(void* wait, Wake wake) {
  std::lock_guard lock(mutex_);
  waiting_.push_back({wait, wake});
}

void CancelToken::detach(void* wait) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [wait](const Waiting& w) { return w.wait == wait; });
}

}  // namespace tovina::http
