/*
 * Checks that a responder hands its sink one answer, whether later answers come from the same
 * object, a copy or competing threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "webview/webview.h"

namespace tovina::webview {
namespace {

// Keeps what the sink received. The sink captures `this`, so the recorder must stay in place and
// outlive its responders; `ok` and `value` are plain fields, fit for tests on one thread.
struct Recorder {
  std::atomic<int> calls{0};
  bool ok = false;
  Json value;
  Responder responder() {
    return Responder([this](bool o, Json v) {
      ++calls;
      ok = o;
      value = std::move(v);
    });
  }
};

TEST(Responder, FirstAnswerWinsAndLaterOnesAreIgnored) {
  Recorder r;
  Responder resp = r.responder();
  EXPECT_FALSE(resp.settled());
  resp.resolve("first");
  resp.reject("second");
  resp.resolve("third");
  EXPECT_TRUE(resp.settled());
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "first");
}

TEST(Responder, CopiesShareOneSettlement) {
  Recorder r;
  Responder a = r.responder();
  Responder b = a;
  b.reject("no");
  a.resolve("yes");
  EXPECT_TRUE(a.settled());
  EXPECT_EQ(r.calls, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "no");
}

TEST(Responder, RacingThreadsDeliverExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> calls{0};
    Responder resp([&](bool, Json) { ++calls; });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // Four threads resolve and four reject, so both kinds of answer compete for the one
      // settlement.
      threads.emplace_back([&, i] { i % 2 ? resp.resolve(i) : resp.reject(i); });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(calls, 1) << "round " << round;
  }
}

TEST(Responder, DefaultConstructedNeverSettles) {
  // Without a sink there is no shared state, so resolve does nothing and settled() stays false.
  Responder resp;
  resp.resolve(1);
  EXPECT_FALSE(resp.settled());
}

}  // namespace
}  // namespace tovina::webview
