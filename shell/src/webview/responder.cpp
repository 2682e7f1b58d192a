#include <atomic>

#include "webview/webview.h"

namespace tovina::webview {

struct Responder::State {
  std::atomic<bool> settled{false};
  Sink sink;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

// The flag is claimed before the sink runs, so of two racing answers exactly one is delivered.
void Responder::resolve(Json value) {
  if (state_ && !state_->settled.exchange(true) && state_->sink)
    state_->sink(true, std::move(value));
}

void Responder::reject(Json value) {
  if (state_ && !state_->settled.exchange(true) && state_->sink) {
    state_->sink(false, std::move(value));
  }
}

bool Responder::settled() const {
  return state_ && state_->settled.load();
}

}  // namespace tovina::webview
