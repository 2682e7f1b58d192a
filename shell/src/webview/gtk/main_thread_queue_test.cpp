#include "webview/gtk/main_thread_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovina::webview::gtk {
namespace {

// Runs the default main context until pred() holds or two seconds have passed.
bool iterate_until(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainThreadQueue, ThrowingTaskIsReportedAndTheNextOneRuns) {
  MainThreadQueue queue;
  bool later_ran = false;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(queue.post([] { throw std::runtime_error("no window\nhere"); }));
  ASSERT_TRUE(queue.post([] { throw 7; }));
  ASSERT_TRUE(queue.post([&] { later_ran = true; }));
  const bool ran = iterate_until([&] { return later_ran; });
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_EQ(report,
            "Tovina Desktop: a main-loop task failed: no window here\n"
            "Tovina Desktop: a main-loop task failed: unknown error\n");
}

// Posters race with close(): every task is either refused, run before close() returned, or
// destroyed by close(); none runs afterwards and none is left holding what it captured.
TEST(MainThreadQueue, PostWhileClosingLosesNothingAndRunsNothingAfterClose) {
  struct Counts {
    std::atomic<int> accepted{0}, refused{0}, ran{0}, ran_after_close{0}, alive{0};
    std::atomic<bool> closed{false};
  };
  auto counts = std::make_shared<Counts>();
  struct Held {
    std::shared_ptr<Counts> counts;
    explicit Held(std::shared_ptr<Counts> c) : counts(std::move(c)) { ++counts->alive; }
    ~Held() { --counts->alive; }
  };

  constexpr int kMaxPostsPerRound = 100000;
  for (int round = 0; round < 20; ++round) {
    auto queue = std::make_shared<MainThreadQueue>();
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&, queue] {
        while (!go) std::this_thread::yield();
        // Until the queue refuses: every poster is still posting when close() comes, unless
        // it has filled the queue's share of memory the test allows; then it waits for close().
        for (int posted = 0;; ++posted) {
          if (posted == kMaxPostsPerRound) {
            while (!counts->closed) std::this_thread::yield();
          }
          auto held = std::make_shared<Held>(counts);
          const bool taken = queue->post([held, counts] {
            ++counts->ran;
            if (counts->closed) ++counts->ran_after_close;
          });
          ++(taken ? counts->accepted : counts->refused);
          if (!taken) break;
        }
      });
    }
    go = true;
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    queue->close();
    counts->closed = true;
    for (auto& p : posters) p.join();
    drain();
    EXPECT_EQ(counts->ran_after_close.load(), 0) << "round " << round;
    EXPECT_EQ(counts->alive.load(), 0) << "round " << round;
    counts->closed = false;
  }
  EXPECT_EQ(counts->refused.load(), 20 * 4);
  EXPECT_LE(counts->ran.load(), counts->accepted.load());
}

}  // namespace
}  // namespace tovina::webview::gtk
