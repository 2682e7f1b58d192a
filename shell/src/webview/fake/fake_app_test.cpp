#include "webview/fake/fake_app.h"

#include <gtest/gtest.h>

#include <thread>

#include "manifest/description.h"

namespace tovina::webview::fake {
namespace {

AppDescription context(bool dev = false) {
  auto c = manifest::build_context_for(dev);
  EXPECT_TRUE(c);
  return manifest::describe(*c);
}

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

TEST(FakeApp, WindowsStartOnTheirResolvedFirstPage) {
  EXPECT_EQ(FakeApp::page_url("index.html", context()), "tovina://localhost/index.html");
  EXPECT_EQ(FakeApp::page_url("index.html", context(true)), "http://localhost:3100/index.html");
  EXPECT_EQ(FakeApp::page_url("https://a.example/x", context()), "https://a.example/x");
  FakeApp app(context(), Registrations{});
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.fake_window("main")->url(), "tovina://localhost/index.html");
  WindowConfig again;
  again.label = "main";
  EXPECT_EQ(app.create_window(again).error(), "a window with the label main already exists");
}

TEST(FakeApp, ClosedWindowsFailEveryOperation) {
  FakeApp app(context(), Registrations{});
  ASSERT_TRUE(app.start());
  auto main = app.fake_window("main");
  app.close_by_user("main");
  EXPECT_EQ(app.get_window("main"), nullptr);
  EXPECT_EQ(main->navigate("https://a/").error(), "the window main is closed");
  EXPECT_FALSE(main->eval("1"));
  EXPECT_FALSE(main->show());
  EXPECT_TRUE(main->navigations().empty());
}

TEST(FakeApp, DeterministicRuntimeRunsTasksOnlyWhenAsked) {
  FakeApp app(context(), Registrations{});
  std::vector<std::string> order;
  app.runtime().spawn([&] {
    order.push_back("worker");
    app.runtime().post_to_main([&] { order.push_back("main"); });
  });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(app.run_pending(), 2);
  EXPECT_EQ(order, (std::vector<std::string>{"worker", "main"}));
  app.close_main_loop();
  EXPECT_FALSE(app.runtime().post_to_main([] {}));
}

TEST(FakeApp, ThreadedRuntimeHandsBackToTheMainLoop) {
  FakeApp app(context(), Registrations{});
  app.set_threaded(true);
  const auto main_thread = std::this_thread::get_id();
  std::thread::id worker, back;
  app.runtime().spawn([&] {
    worker = std::this_thread::get_id();
    app.runtime().post_to_main([&] { back = std::this_thread::get_id(); });
  });
  ASSERT_TRUE(
      app.run_main_until([&] { return back != std::thread::id(); }, std::chrono::seconds(10)));
  EXPECT_NE(worker, main_thread);
  EXPECT_EQ(back, main_thread);
}

}  // namespace
}  // namespace tovina::webview::fake
