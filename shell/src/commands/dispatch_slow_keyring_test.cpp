// A credential store that takes its time must not hold up the main loop: the secure value
// commands through the dispatcher against a stand-in Secret Service on a private bus
// (run-with-keyring.sh --no-keyring) whose first answer comes after 2 s.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "commands/test_app.h"
#include "common/testing/subprocess.h"

namespace tovina::commands {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using webview::Json;

constexpr const char* kStandIn =
    TOVINA_SOURCE_DIR "/shell/src/platform/secret_service/testing/slow_secret_service.py";

struct SlowKeyring : testing::CommandFixture {
  tovina::testing::Child store;

  void SetUp() override {
    auto child = tovina::testing::spawn(
        {"/usr/bin/python3", kStandIn, "2", "com.tovina.desktop", "access_token", "tok-slow"},
        {.in = tovina::testing::Stream::null,
         .out = tovina::testing::Stream::pipe,
         .err = tovina::testing::Stream::inherit});
    ASSERT_TRUE(child) << child.error();
    store = *child;
    std::string line;
    char c = 0;
    while (line.size() < 64 && ::read(store.out, &c, 1) == 1 && c != '\n') line += c;
    ASSERT_EQ(line, "ready") << "the stand-in store did not start";
    testing::CommandFixture::SetUp();
  }
  void TearDown() override {
    if (app) testing::CommandFixture::TearDown();
    if (store.pid > 0) {
      ::kill(store.pid, SIGTERM);
      (void)tovina::testing::wait_for(store.pid);
      ::close(store.out);
    }
  }
};

TEST_F(SlowKeyring, TheMainLoopKeepsRunningWhileTheStoreAnswers) {
  // A heartbeat task posted to the main loop every 20 ms; the times it actually ran.
  std::vector<Clock::time_point> beats;
  std::atomic<bool> stop{false};
  const Clock::time_point start = Clock::now();
  std::thread heart([&] {
    while (!stop) {
      app->runtime().post_to_main([&] { beats.push_back(Clock::now()); });
      std::this_thread::sleep_for(20ms);
    }
  });

  auto r =
      app->call("settings", testing::kLocalPage, "get_secure_value", Json{{"key", "access_token"}});
  const bool answered = app->run_main_until([&] { return r.delivered(); }, 15s);
  const Clock::time_point end = Clock::now();
  stop = true;
  heart.join();
  app->run_pending();

  ASSERT_TRUE(answered);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value(), Json("tok-slow"));
  // The store really was slow: the answer took its 2 s.
  EXPECT_GE(end - start, 1900ms);

  Clock::duration largest = 0ms;
  Clock::time_point last = start;
  for (auto t : beats) {
    if (t > end) break;
    largest = std::max(largest, t - last);
    last = t;
  }
  largest = std::max(largest, end - last);
  EXPECT_LT(largest, 200ms)
      << "the main loop stood still for "
      << std::chrono::duration_cast<std::chrono::milliseconds>(largest).count() << " ms";
}

}  // namespace
}  // namespace tovina::commands
