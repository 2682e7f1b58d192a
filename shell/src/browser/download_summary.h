// The one bar a window shows for the downloads it has saved: what it says once it holds more
// than one file, and when it leaves by itself.
//
// Threads: pure functions and a plain value, any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "browser/download_progress.h"

namespace tovina::webview::downloads {

// "3 downloads saved in Downloads", `folder` being the folder's display name.
std::string saved_summary_text(std::size_t count, std::string_view folder);

// How long a bar of saved downloads stays: it leaves once it has been let alone for
// kShownFor since it last changed. While the pointer is over it or the keyboard focus in it,
// it is held, and the time counts again from when it is let go. Failures never get one.
class BarLifetime {
 public:
  static constexpr auto kShownFor = std::chrono::seconds(10);

  explicit BarLifetime(Clock::time_point shown) : since_(shown) {}

  // The bar changed (one more download saved): it stays its full time again.
  void restart(Clock::time_point now) { since_ = now; }
  // Whether the bar is to go at `now`, given whether the user holds it now.
  bool over(Clock::time_point now, bool held);

 private:
  Clock::time_point since_;
};

}  // namespace tovina::webview::downloads
