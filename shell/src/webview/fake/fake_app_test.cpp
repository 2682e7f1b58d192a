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

TEST(FakeApp, ClosedWindowsFailEveryOperation) {
  FakeApp app(context(), Registrations{});
  ASSERT_TRUE(app.start());
  auto main = app.fake_window("main");
  app.close_by_user("main");
  EXPECT_EQ(app.get_window("main"), nullptr);
  EXPECT_EQ(main->navigate("https://a/").error(), "failed to send message to the webview");
  EXPECT_FALSE(main->eval("1"));
  EXPECT_FALSE(main->show());
  EXPECT_TRUE(main->navigations().empty());
}

}  // namespace
}  // namespace tovina::webview::fake
