/*
 * Checks how a page's URL is classed as local or remote, and where a call from that page ends up.
 * Calls enter through a FakeApp and meet the permission check first. A call that passes goes to
 * the app dispatcher if its name is plain, or to a core area or plugin if it reads
 * "plugin:<area>|<cmd>". Handlers record what they receive, so a test can show both the answer and
 * that no handler ran.
 */
#include "webview/bridge.h"

#include <gtest/gtest.h>

#include "manifest/description.h"
#include "webview/fake/fake_app.h"

namespace tovina::webview {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value.
AppDescription context(bool dev = false) {
  auto c = manifest::build_context_for(dev);
  EXPECT_TRUE(c);
  return manifest::describe(*c);
}

TEST(OriginOf, ComparesParsedSchemeHostAndPortExactly) {
  struct Case {
    const char* url;
    OriginKind release, dev;
  };
  const auto L = OriginKind::Local, R = OriginKind::Remote;
  const std::vector<Case> cases = {
      {"tovina://localhost", L, L},
      {"tovina://localhost/", L, L},
      {"tovina://localhost/index.html", L, L},
      {"tovina://localhost/settings?x=1#y", L, L},
      {"TOVINA://localhost/index.html", L, L},  // schemes are case-insensitive
      {"tovina://LOCALHOST/", R, R},            // the scheme's hosts are opaque: case is kept
      {"tovina://localhost.evil.com/", R, R},
      {"tovina://localhost@evil/", R, R},
      {"tovina://evil/localhost", R, R},
      {"tovina://localhost:8080/", R, R},
      {"tovina:localhost/index.html", R, R},
      {"https://localhost/", R, R},
      {"http://localhost/", R, R},
      {"https://erp.example.com/tovina://localhost/", R, R},
      {"tovina://localhos/", R, R},
      {"http://localhost:3100/", R, L},
      {"http://localhost:3100/index.html", R, L},
      {"http://LOCALHOST:3100/", R, L},  // special hosts are lower-cased by the parser
      {"http://localhost:3101/", R, R},
      {"https://localhost:3100/", R, R},
      {"http://127.0.0.1:3100/", R, R},
      {"", R, R},
      {"not a url", R, R},
      {"http://[::1", R, R},
  };
  const auto release = context(false);
  const auto dev = context(true);
  for (const auto& c : cases) {
    const Origin o = origin_of(c.url, release);
    EXPECT_EQ(o.kind, c.release) << c.url;
    // The URL is kept as given, even when it does not parse.
    EXPECT_EQ(o.url, c.url);
    EXPECT_EQ(origin_of(c.url, dev).kind, c.dev) << "dev " << c.url;
  }
}

// Stands in for a plugin and notes the command part of each call it receives. It does not own the
// vector, which must outlive the app that holds the plugin.
class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(std::vector<std::string>* seen) : seen_(seen) {}
  std::string name() const override { return "updater"; }
  Result<void> initialize(App&, std::string_view) override { return {}; }
  std::string init_script() const override { return {}; }
  void handle(App&, std::string_view cmd, Invoke& call) override {
    seen_->push_back(std::string(cmd));
    // A different answer from the dispatcher's "app", so the result tells which handler took the
    // call.
    call.responder.resolve("plugin");
  }

 private:
  std::vector<std::string>* seen_;
};

struct Routing : ::testing::Test {
  // Declared before app and so destroyed after it: the plugin points into plugin_seen and the
  // dispatcher writes to dispatched.
  std::vector<std::string> dispatched, plugin_seen;
  std::unique_ptr<fake::FakeApp> app;

  void SetUp() override {
    Registrations registrations;
    registrations.dispatcher = [this](App&, Invoke& call) {
      // False means the call was not taken and is still unsettled; the caller then rejects it as
      // not found.
      if (call.command != "known") return false;
      dispatched.push_back(call.command);
      call.responder.resolve("app");
      return true;
    };
    registrations.plugins.push_back(std::make_unique<RecordingPlugin>(&plugin_seen));
    app = std::make_unique<fake::FakeApp>(context(), std::move(registrations));
    ASSERT_TRUE(app->start());
  }
};

TEST_F(Routing, AppCommandsGoToTheDispatcherOrAreNotFound) {
  auto ok = app->call("main", "tovina://localhost/index.html", "known");
  EXPECT_TRUE(ok.settled() && ok.ok());
  EXPECT_EQ(ok.value(), "app");
  // Names are compared with case. "Known" passes the permission check but matches no command, so
  // the text says "not found", not "not allowed".
  auto missing = app->call("main", "tovina://localhost/index.html", "Known");
  EXPECT_TRUE(missing.settled());
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.value(), "Command Known not found");
  EXPECT_EQ(dispatched, std::vector<std::string>{"known"});
  // A call is settled once, even when the dispatcher declines it.
  EXPECT_EQ(missing.deliveries(), 1);
}

TEST_F(Routing, RefusedCallsReachNoHandler) {
  for (const char* cmd : {"known", "plugin:window|title", "plugin:updater|check"}) {
    auto r = app->call("main", "https://erp.example.com/", cmd);
    EXPECT_TRUE(r.settled()) << cmd;
    EXPECT_FALSE(r.ok()) << cmd;
    EXPECT_EQ(r.value(), "Command " + std::string(cmd) + " not allowed by ACL");
  }
  // Being local is not enough: the updater plugin is registered, but this build grants its command
  // to no page.
  auto local_update = app->call("main", "tovina://localhost/", "plugin:updater|check");
  EXPECT_EQ(local_update.value(), "Command plugin:updater|check not allowed by ACL");
  EXPECT_TRUE(dispatched.empty());
  EXPECT_TRUE(plugin_seen.empty());
}

TEST_F(Routing, PluginAndCoreAreasAreRoutedByName) {
  // Granted core command, answered by the shell itself.
  auto title = app->call("main", "tovina://localhost/", "plugin:window|title");
  EXPECT_TRUE(title.ok());
  EXPECT_EQ(title.value(), "Tovina");
  // A granted command of an area the shell lacks.
  auto menu = app->call("settings", "tovina://localhost/", "plugin:menu|new");
  EXPECT_EQ(menu.value(), "The menu area is not available in this shell");
  EXPECT_FALSE(menu.ok());
  EXPECT_TRUE(plugin_seen.empty());
}

TEST(PluginRouting, PluginGetsItsGrantedCallsWithTheCommandPart) {
  // This build grants the updater nothing; grant its check here to see the routing.
  auto ctx = manifest::build_context_for(false);
  ASSERT_TRUE(ctx);
  const acl::Grant local_main{OriginKind::Local, "", {"main"}, {}, std::nullopt};
  ctx->acl.allowed["plugin:updater|check"] = {local_main};
  // The bare name is granted too, so that the last check fails in routing and not already in the
  // permission check.
  ctx->acl.allowed["plugin:updater"] = {local_main};
  std::vector<std::string> seen;
  Registrations registrations;
  registrations.plugins.push_back(std::make_unique<RecordingPlugin>(&seen));
  fake::FakeApp app(manifest::describe(*ctx), std::move(registrations));
  ASSERT_TRUE(app.start());
  auto r = app.call("main", "tovina://localhost/", "plugin:updater|check");
  EXPECT_EQ(r.value(), "plugin");
  EXPECT_EQ(seen, std::vector<std::string>{"check"});
  // A name without "|" addresses no area.
  EXPECT_EQ(app.call("main", "tovina://localhost/", "plugin:updater").value(),
            "Command plugin:updater not found");
}

TEST_F(Routing, NoDispatcherMeansNotFound) {
  // With empty Registrations there is no dispatcher to ask, and the call must still be settled.
  fake::FakeApp bare(context(), Registrations{});
  ASSERT_TRUE(bare.start());
  auto r = bare.call("main", "tovina://localhost/", "get_server_url");
  EXPECT_EQ(r.value(), "Command get_server_url not found");
}

TEST_F(Routing, TheErrorPageTakesNoCommandsThoughItIsLocal) {
  const std::string error_page = "tovina://localhost/error.html?%7B%22kind%22%3A%22refused%22%7D";
  for (const char* cmd : {"known", "get_server_url", "plugin:window|title"}) {
    auto refused = app->call("main", error_page, cmd);
    EXPECT_TRUE(refused.settled()) << cmd;
    EXPECT_EQ(refused.value(), "Command " + std::string(cmd) + " not allowed by ACL");
  }
  EXPECT_TRUE(dispatched.empty());
  // The settings page beside it keeps its commands.
  EXPECT_EQ(app->call("main", "tovina://localhost/index.html", "known").value(), "app");
  EXPECT_EQ(app->call("main", "tovina://localhost/", "plugin:window|title").value(), "Tovina");
}

}  // namespace
}  // namespace tovina::webview
