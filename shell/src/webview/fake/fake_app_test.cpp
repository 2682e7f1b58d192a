/*
 * Drives FakeApp by hand on the test's own thread, which acts as the main thread. The tests cover
 * plugin start-up, chains of worker and main-loop tasks, the abort when a window is touched from
 * another thread, notices, and delayed tasks on a clock that moves by advance_time. Each test
 * builds its own app from context() and a Registrations, so no app state passes between them.
 */
#include "webview/fake/fake_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "manifest/description.h"

namespace tovina::webview::fake {
namespace {

AppDescription context(bool dev = false) {
  auto c = manifest::build_context_for(dev);
  EXPECT_TRUE(c);
  return manifest::describe(*c);
}

// Copies its section out before it refuses, so a test can check both the section it was given and
// the error that start() passes on. The string behind seen must outlive the plugin.
class SectionPlugin : public Plugin {
 public:
  SectionPlugin(std::string* seen, std::optional<std::string> failure)
      : seen_(seen), failure_(std::move(failure)) {}
  std::string name() const override { return "updater"; }
  Result<void> initialize(App&, std::string_view config) override {
    *seen_ = std::string(config);
    if (failure_) return tovina::fail(*failure_);
    return {};
  }
  std::string init_script() const override { return {}; }
  void handle(App&, std::string_view, Invoke&) override {}

 private:
  std::string* seen_;
  std::optional<std::string> failure_;
};

TEST(FakeApp, StartInitializesPluginsWithTheirSectionBeforeAnyWindow) {
  std::string seen;
  Registrations registrations;
  registrations.plugins.push_back(std::make_unique<SectionPlugin>(&seen, "bad section"));
  FakeApp app(context(), std::move(registrations));
  auto started = app.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "bad section");
  EXPECT_TRUE(seen.starts_with("{\"endpoints\":"));
  EXPECT_TRUE(app.windows().empty());
}

// The rules both backends share are in the contract suite (fake_contract_test.cpp); what
// follows is the fake's own.

TEST(FakeApp, RunPendingDrainsChainsOfWorkerAndMainTasks) {
  FakeApp app(context(), Registrations{});
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> order;  // written on the main thread only
  std::atomic<bool> worker_off_main{false};
  // The chain is worker, main 1, worker, main 2. Each link is queued only by the one before it, so
  // a single run_pending has to keep waiting for work that does not exist yet when it begins.
  app.runtime().spawn([&] {
    worker_off_main = std::this_thread::get_id() != main_thread;
    app.runtime().post_to_main([&] {
      order.push_back("main 1");
      app.runtime().spawn([&] { app.runtime().post_to_main([&] { order.push_back("main 2"); }); });
    });
  });
  EXPECT_EQ(app.run_pending(), 2);
  EXPECT_TRUE(worker_off_main.load());
  EXPECT_EQ(order, (std::vector<std::string>{"main 1", "main 2"}));
  EXPECT_EQ(app.spawned(), 2);
  app.close_main_loop();
  // Once the loop is closed a post is refused, and the caller learns it from the false result.
  EXPECT_FALSE(app.runtime().post_to_main([] {}));
}

TEST(FakeAppDeathTest, AWindowTouchedOffTheMainThreadAborts) {
  // The app's worker threads run: a plain fork could copy an allocator lock one of them holds
  // (seen under the sanitizers), so the dying child is a fresh run of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeApp app(context(), Registrations{});
  ASSERT_TRUE(app.start());
  auto main = app.get_window("main");
  // In the threadsafe style the child runs this test again from the top, so it builds and starts
  // its own app before it reaches the statement that must die.
  EXPECT_DEATH(std::thread([&] { (void)main->show(); }).join(),
               "Window::show called off the main thread");
  EXPECT_DEATH(std::thread([&] { (void)app.windows(); }).join(),
               "App::windows called off the main thread");
}

}  // namespace
}  // namespace tovina::webview::fake

namespace tovina::webview::fake {
namespace {

TEST(FakeApp, NoticesReplaceByIdAndAButtonClosesTheBarBeforeItsActionRuns) {
  FakeApp app(context(), Registrations{});
  ASSERT_TRUE(app.start());
  std::vector<std::size_t> shown_when_run;
  // Both notices made here share the id "n". The button's action records how many notices the
  // window still shows at the moment it runs.
  auto notice = [&](std::string text) {
    return Notice{
        .id = "n",
        .text = std::move(text),
        .actions = {{"Go", [&] { shown_when_run.push_back(app.notices("main").size()); }}},
        .closable = false};
  };
  ASSERT_TRUE(app.show_notice("main", notice("first")));
  ASSERT_TRUE(app.show_notice("main", notice("second")));
  ASSERT_TRUE(
      app.show_notice("main", {.id = "other", .text = "x", .actions = {}, .closable = true}));
  // Three were shown under two ids, so two remain, and "second" has taken the first position from
  // "first".
  ASSERT_EQ(app.notices("main").size(), 2u);
  EXPECT_EQ(app.notices("main")[0].text, "second");
  // A label that matches no button is refused and leaves the notice up, so the press that follows
  // still finds it.
  EXPECT_FALSE(app.press_notice("main", "n", "Stop"));
  ASSERT_TRUE(app.press_notice("main", "n", "Go"));
  // Two notices were up before the press and the action counted one, so its own had already gone,
  // although it is not closable.
  EXPECT_EQ(shown_when_run, std::vector<std::size_t>{1});
  app.withdraw_notice("main", "other");
  EXPECT_TRUE(app.notices("main").empty());
  EXPECT_FALSE(app.show_notice("nowhere", notice("lost")));
}

TEST(FakeApp, DelayedTasksRunInOrderOnceTheirTimeHasPassed) {
  using namespace std::chrono_literals;
  FakeApp app(context(), Registrations{});
  std::vector<std::string> ran;
  app.run_after(5s, [&] { ran.push_back("5s"); });
  app.run_after(1s, [&] {
    ran.push_back("1s");
    app.run_after(0ms, [&] { ran.push_back("then"); });
  });
  EXPECT_EQ(app.advance_time(999ms), 0);
  // After 999ms the 1s task has 1ms left and the 5s task 4001ms. The shorter wait comes first,
  // though it was registered second.
  EXPECT_EQ(app.waiting_delays(), (std::vector<std::chrono::milliseconds>{1ms, 4001ms}));
  // The last millisecond makes the 1s task due. The 0ms task it adds is due at once and runs
  // within the same call, hence 2.
  EXPECT_EQ(app.advance_time(1ms), 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"1s", "then"}));
  app.close_main_loop();
  // The 5s task had 4000ms left, so 10s would have reached it. With the loop closed it does not
  // run.
  EXPECT_EQ(app.advance_time(10s), 0);
  EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
}  // namespace tovina::webview::fake
