// How long the shell waits for a page that it asked to let its window close (Quit, the close
// button). A page answers by letting go, or by showing its "leave this page?" question, which
// waits for the user as long as the user takes: edits are never dropped while the question is
// open. Only a page whose web process has stopped responding is passed over, once it has been
// unresponsive for kHungGrace without a break, so a hung page cannot keep the shell open.
#pragma once

#include <chrono>

namespace tovina::webview {

inline constexpr std::chrono::milliseconds kHungGrace{3000};

struct CloseProgress {
  bool question_shown = false;  // the page's question is on screen
  bool responsive = true;       // its web process answers
  std::chrono::milliseconds unresponsive_for{0};  // since it last answered
};

enum class CloseStep { Wait, PassOver };

constexpr CloseStep next_close_step(const CloseProgress& p) {
  if (p.question_shown || p.responsive) return CloseStep::Wait;
  return p.unresponsive_for >= kHungGrace ? CloseStep::PassOver : CloseStep::Wait;
}

}  // namespace tovina::webview
