#include "update/install_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manifest/description.h"
#include "platform/http/testing/test_server.h"
#include "update/testing/release_fixture.h"
#include "update/updater_plugin.h"
#include "webview/fake/fake_app.h"

namespace tovina::update {
namespace {

using ::testing::HasSubstr;
using testing::SigningKey;
using tovina::testing::ScratchDir;
using tovina::testing::TestServer;
using tovina::webview::fake::CallResult;
using tovina::webview::fake::FakeApp;
using Json = nlohmann::json;

// Runs the main loop until the call is settled. The fake's loop wakes only for its own
// tasks, not when a worker settles a call, so it is run in short slices.
bool wait_settled(FakeApp& app, const CallResult& r) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (app.run_main_until([&] { return r.settled(); }, std::chrono::milliseconds(20))) {
      return true;
    }
  }
  return false;
}

// The whole command as the page meets it: the plug-in, the command reached through the
// bridge from the settings page, the pass on a worker, the reply on the main loop.
class InstallCommandTest : public ::testing::Test {
 public:
  void SetUp() override {
    auto k = SigningKey::create(dir.path());
    ASSERT_TRUE(k) << k.error();
    key = std::make_unique<SigningKey>(*k);
    auto s = TestServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    package = std::string(70000, 'p') + "tar.gz bytes";
  }

  std::unique_ptr<FakeApp> app_for(const Json& section, std::string version = "0.1.0") {
    auto ctx = manifest::build_context_for(false);
    EXPECT_TRUE(ctx) << ctx.error();
    manifest::Context c = std::move(*ctx);
    c.package.version = version;
    c.config.version = version;
    for (auto& [name, text] : c.config.plugins) {
      if (name == "updater") text = section.dump();
    }
    webview::Registrations registrations;
    registrations.plugins.push_back(make_updater_plugin());
    registrations.dispatcher = [](webview::App& app, webview::Invoke& call) {
      if (call.command != "install_available_update") return false;
      install_available_update(app, call);
      return true;
    };
    auto app = std::make_unique<FakeApp>(manifest::describe(c), std::move(registrations));
    app->set_threaded(true);
    auto started = app->start();
    EXPECT_TRUE(started) << started.error();
    return app;
  }

  Json section(const std::vector<std::string>& endpoints) {
    return testing::updater_section(*key, endpoints);
  }

  // Calls the command from the settings page and waits for the reply.
  CallResult install(FakeApp& app) {
    CallResult r = app.call_from("main", "install_available_update");
    EXPECT_TRUE(wait_settled(app, r));
    return r;
  }

  void serve_release(std::string_view manifest_version, std::string_view trusted_comment) {
    auto sig = key->sign("pkg.tar.gz", package, trusted_comment);
    ASSERT_TRUE(sig) << sig.error();
    server->set_routes(
        {{"/latest.json",
          {{"status", 200},
           {"body", testing::single_package_manifest(manifest_version,
                                                     server->base_url() + "/pkg.tar.gz", *sig)
                        .dump()}}},
         {"/pkg.tar.gz", {{"status", 200}, {"body_file", key->file("pkg.tar.gz").string()}}}});
  }

  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.target == "/pkg.tar.gz";
    return n;
  }

  ScratchDir dir;
  std::unique_ptr<SigningKey> key;
  std::unique_ptr<TestServer> server;
  std::string package;
};

TEST_F(InstallCommandTest, SameVersionRepliesNullAndDownloadsNothing) {
  serve_release("0.1.0", "version:0.1.0");
  auto app = app_for(section({server->base_url() + "/latest.json"}));
  auto r = install(*app);
  ASSERT_TRUE(r.settled());
  EXPECT_TRUE(r.ok()) << r.value();
  EXPECT_TRUE(r.value().is_null());
  EXPECT_EQ(downloads(), 0u);
  EXPECT_EQ(r.deliveries(), 1);
}

TEST_F(InstallCommandTest, NoContentRepliesNull) {
  server->set_routes({{"/latest.json", {{"status", 204}, {"reason", "No Content"}}}});
  auto app = app_for(section({server->base_url() + "/latest.json", server->base_url() + "/b"}));
  auto r = install(*app);
  EXPECT_TRUE(r.ok()) << r.value();
  EXPECT_TRUE(r.value().is_null());
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(InstallCommandTest, VerifiedUpdateStopsBeforeInstalling) {
  serve_release("v2.0.0", "timestamp:1\tversion:2.0.0");
  auto app = app_for(section({server->base_url() + "/latest.json"}));
  auto r = install(*app);
  ASSERT_TRUE(r.settled());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.value(),
            "Installing updates is not supported by this build yet (version 2.0.0 was downloaded "
            "and verified)");
  EXPECT_EQ(downloads(), 1u);
}

TEST_F(InstallCommandTest, FailuresReachThePageUnchanged) {
  struct Case {
    const char* name;
    std::function<void(InstallCommandTest&)> serve;
    std::function<Json(InstallCommandTest&)> section;
    std::string error;
  };
  auto latest = [](InstallCommandTest& t) {
    return t.section({t.server->base_url() + "/latest.json"});
  };
  const Case cases[] = {
      {"no endpoints", [](InstallCommandTest&) {},
       [](InstallCommandTest& t) { return t.section({}); },
       "Updater does not have any endpoints set."},
      {"bad signature",
       [](InstallCommandTest& t) {
         t.serve_release("2.0.0", "version:2.0.0");
         t.package += "!";  // the server now sends other bytes than were signed
         tovina::testing::write_file(t.key->file("pkg.tar.gz"), t.package);
       },
       latest, "The signature verification failed"},
      {"download 404",
       [](InstallCommandTest& t) {
         Json routes = {{"/latest.json",
                         {{"status", 200},
                          {"body", testing::single_package_manifest(
                                       "2.0.0", t.server->base_url() + "/gone.tar.gz", "SIG")
                                       .dump()}}}};
         t.server->set_routes(routes);
       },
       latest, "`Download request failed with status: 404 Not Found`"},
      {"signed for another version",
       [](InstallCommandTest& t) { t.serve_release("2.0.0", "version:2.0.1"); }, latest,
       "The update was signed for version 2.0.1 but the update endpoint announced version 2.0.0. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
      {"nothing usable",
       [](InstallCommandTest& t) {
         t.server->set_routes({{"/latest.json", {{"status", 500}, {"reason", "Oops"}}}});
       },
       latest, "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& c : cases) {
    c.serve(*this);
    auto app = app_for(c.section(*this));
    auto r = install(*app);
    ASSERT_TRUE(r.settled()) << c.name;
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.value(), c.error) << c.name;
  }
}

TEST_F(InstallCommandTest, SecondPassWhileOneRunsIsRefused) {
  serve_release("0.1.0", "version:0.1.0");
  Json routes = {
      {"/slow.json",
       {{"status", 200},
        {"delay", 2},
        {"body", testing::single_package_manifest("0.1.0", "https://d.test/p", "S").dump()}}}};
  server->set_routes(routes);
  auto app = app_for(section({server->base_url() + "/slow.json"}));
  CallResult first = app->call_from("main", "install_available_update");
  CallResult second = app->call_from("main", "install_available_update");
  ASSERT_TRUE(wait_settled(*app, second));
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.value(), "An update is already in progress");
  EXPECT_FALSE(first.settled()) << "the first pass is still waiting for the server";
  ASSERT_TRUE(wait_settled(*app, first));
  EXPECT_TRUE(first.ok()) << first.value();

  // Once the pass has ended a new one may run.
  CallResult third = app->call_from("main", "install_available_update");
  ASSERT_TRUE(wait_settled(*app, third));
  EXPECT_TRUE(third.ok()) << third.value();
  EXPECT_EQ(server->requests().size(), 2u);
}

TEST(UpdatePass, ExecutableFailureIsPassedOn) {
  auto config = parse_updater_config(R"({"endpoints":["https://u.test/"],"pubkey":"K"})");
  ASSERT_TRUE(config) << config.error();
  auto r = run_update_pass(*config, "0.1.0",
                           Result<std::filesystem::path>(fail("Permission denied (os error 13)")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tovina::update
