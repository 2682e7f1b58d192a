#include "update/install_command.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "manifest/description.h"
#include "platform/http/testing/test_server.h"
#include "update/pass_lock.h"
#include "update/testing/release_fixture.h"
#include "update/update_pass.h"
#include "update/update_policy.h"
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

// What the pass handed to the installer, and what it saw of the call at that moment.
struct InstallRecord {
  std::mutex mutex;
  std::vector<std::string> packages;
  std::vector<std::filesystem::path> bundles;
  std::vector<std::string> versions;
  std::optional<std::string> failure;  // the installer's answer; nullopt: success
  // Runs inside the install, on the pass's worker, given the pass's cancel flag.
  std::function<void(const std::atomic<bool>&)> during;
};

// The whole command as the page meets it: the plug-in, the command reached through the
// bridge from the settings page, the pass on a worker, the reply on the main loop. The
// installer is a recording stand-in: replacing bundles is tested with the installer itself.
class InstallCommandTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "bundle");
    auto k = SigningKey::create(dir.path());
    ASSERT_TRUE(k) << k.error();
    key = std::make_unique<SigningKey>(*k);
    auto s = TestServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    package = std::string(70000, 'p') + "tar.gz bytes";
  }

  std::unique_ptr<FakeApp> app_for(const Json& section, std::string version = "0.1.0",
                                   std::uint64_t max_package = kMaxPackageBytes) {
    auto ctx = manifest::build_context_for(false);
    EXPECT_TRUE(ctx) << ctx.error();
    manifest::Context c = std::move(*ctx);
    c.package.version = version;
    c.config.version = version;
    for (auto& [name, text] : c.config.plugins) {
      if (name == "updater") text = section.dump();
    }
    webview::Registrations registrations;
    registrations.plugins.push_back(make_updater_plugin(
        [record = record](std::span<const std::uint8_t> bytes, const std::filesystem::path& bundle,
                          std::string_view version,
                          const std::atomic<bool>& cancel) -> Result<void> {
          if (record->during) record->during(cancel);
          std::lock_guard lock(record->mutex);
          record->packages.emplace_back(bytes.begin(), bytes.end());
          record->bundles.push_back(bundle);
          record->versions.emplace_back(version);
          if (record->failure) return fail(*record->failure);
          return {};
        },
        max_package));
    registrations.dispatcher = [](webview::App& app, webview::Invoke& call) {
      if (call.command != "install_available_update") return false;
      install_available_update(app, call);
      return true;
    };
    auto app = std::make_unique<FakeApp>(manifest::describe(c), std::move(registrations));
    app->set_executable_path(dir.path() / "bundle" / "tovina-desktop");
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

  std::size_t downloads_of(std::string_view target) const {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.target == target;
    return n;
  }

  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.target == "/pkg.tar.gz";
    return n;
  }

  ScratchDir dir;
  std::shared_ptr<InstallRecord> record = std::make_shared<InstallRecord>();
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

TEST_F(InstallCommandTest, VerifiedUpdateIsInstalledRepliedThenRelaunched) {
  serve_release("v2.0.0", "timestamp:1\tversion:2.0.0");
  auto app = app_for(section({server->base_url() + "/latest.json"}));
  UpdatePass* pass = update_pass_of(*app);
  ASSERT_NE(pass, nullptr);
  std::optional<PassStatus> seen_while_installing;
  record->during = [&](const std::atomic<bool>&) { seen_while_installing = pass->status(); };
  CallResult r = app->call_from("main", "install_available_update");
  // The reply reaches the page first; the relaunch's exit comes through the loop after it.
  ASSERT_TRUE(app->run_main_until([&] { return app->relaunched(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(r.settled());
  EXPECT_TRUE(r.ok()) << r.value();
  EXPECT_EQ(r.value(), "2.0.0");
  EXPECT_EQ(r.deliveries(), 1);
  EXPECT_EQ(app->relaunch_requests(), 1);
  EXPECT_EQ(app->exit_status(), 0);
  std::lock_guard lock(record->mutex);
  ASSERT_EQ(record->packages.size(), 1u);
  EXPECT_EQ(record->packages[0], package);
  // The bundle is the folder of the executable read at start-up; the program in the package
  // must prove it is the announced version.
  EXPECT_EQ(record->bundles[0], dir.path() / "bundle");
  EXPECT_EQ(record->versions, std::vector<std::string>{"2.0.0"});
  // While it installed, the pass's status named the version and the whole package received.
  ASSERT_TRUE(seen_while_installing);
  EXPECT_EQ(seen_while_installing->phase, PassStatus::Phase::Installing);
  EXPECT_EQ(seen_while_installing->version, "2.0.0");
  EXPECT_EQ(seen_while_installing->percent, 100);
}

TEST_F(InstallCommandTest, FailedInstallIsRepliedAndNeverRelaunches) {
  serve_release("2.0.0", "version:2.0.0");
  record->failure = "temp directory is not on the same mount point as the app";
  auto app = app_for(section({server->base_url() + "/latest.json"}));
  auto r = install(*app);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.value(), "temp directory is not on the same mount point as the app");
  app->run_pending();
  EXPECT_EQ(app->relaunch_requests(), 0);
  EXPECT_FALSE(app->exit_status());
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
    EXPECT_EQ(app->relaunch_requests(), 0) << c.name;
  }
  EXPECT_TRUE(record->packages.empty()) << "no failing pass reaches the installer";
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

// The package and the manifest are held in memory, but never without bound: an announced size
// over the cap is refused from the head, a body that grows past it is cut off there.
TEST_F(InstallCommandTest, OversizedBodiesAreRefused) {
  constexpr std::uint64_t kCap = 1 << 20;
  auto manifest_to = [&](const std::string& target) {
    return testing::single_package_manifest("2.0.0", server->base_url() + target, "SIG").dump();
  };
  struct Case {
    const char* name;
    Json routes;
    std::string error;
  };
  const Case cases[] = {
      {"package announced over the cap",
       // Only the head is sent: reading the body would fail with another text.
       {{"/latest.json", {{"status", 200}, {"body", manifest_to("/big")}}},
        {"/big", {{"status", 200}, {"content_length", "1048577"}, {"truncate", 0}}}},
       "The update package is larger than the 1 MiB this shell accepts; it was not downloaded"},
      {"endless package",
       {{"/latest.json", {{"status", 200}, {"body", manifest_to("/endless")}}},
        {"/endless", {{"status", 200}, {"endless", true}}}},
       "The update package grew larger than the 1 MiB this shell accepts; the download was "
       "stopped"},
      {"manifest announced over 1 MiB",
       {{"/latest.json", {{"status", 200}, {"content_length", "1048577"}, {"truncate", 0}}}},
       "The release manifest is larger than the 1 MiB this shell accepts"},
      {"endless manifest",
       {{"/latest.json", {{"status", 200}, {"endless", true}}}},
       "The release manifest grew larger than the 1 MiB this shell accepts; the transfer was "
       "stopped"},
  };
  for (const auto& c : cases) {
    server->set_routes(c.routes);
    auto app = app_for(section({server->base_url() + "/latest.json"}), "0.1.0", kCap);
    auto r = install(*app);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.value(), c.error) << c.name;
  }
  // Exactly at the cap is still taken.
  package = std::string(kCap, 'x');
  serve_release("2.0.0", "version:2.0.0");
  auto app = app_for(section({server->base_url() + "/latest.json"}), "0.1.0", kCap);
  CallResult r = app->call_from("main", "install_available_update");
  ASSERT_TRUE(app->run_main_until([&] { return app->relaunched(); }, std::chrono::seconds(30)));
  EXPECT_EQ(r.value(), "2.0.0");
}

// Quitting during a download that trickles: the transfer ends at once, not at the server's
// pace, and the call is answered (into a closed loop, in the real shell).
TEST_F(InstallCommandTest, EndingTheLoopCancelsARunningPassAtOnce) {
  server->set_routes(
      {{"/latest.json",
        {{"status", 200},
         {"body",
          testing::single_package_manifest("2.0.0", server->base_url() + "/slow", "SIG").dump()}}},
       {"/slow", {{"status", 200}, {"trickle", 5}}}});
  auto app = app_for(section({server->base_url() + "/latest.json"}));
  CallResult r = app->call_from("main", "install_available_update");
  // Wait until the download is under way.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (downloads_of("/slow") == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(downloads_of("/slow"), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto quit_at = std::chrono::steady_clock::now();
  app->end_loop(0);
  const auto deadline = quit_at + std::chrono::seconds(5);
  while (!r.settled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto took = std::chrono::steady_clock::now() - quit_at;
  ASSERT_TRUE(r.settled());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.value(), http::kCancelledText);
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_TRUE(record->packages.empty());
  // A cancelled owner starts no other pass.
  CallResult later = app->call_from("main", "install_available_update");
  ASSERT_TRUE(wait_settled(*app, later));
  EXPECT_EQ(later.value(), http::kCancelledText);
}

// The user quits while the install moves files: the moves finish, the page is told the
// version it got (not that its call was dropped), nothing relaunches, and the bundle's lock
// stays taken until this process has ended.
TEST_F(InstallCommandTest, QuittingDuringTheInstallAnswersTheVersionAndKeepsTheLock) {
  serve_release("2.0.0", "version:2.0.0");
  std::atomic<bool> installing{false};
  record->during = [&](const std::atomic<bool>& cancel) {
    installing = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cancel && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  auto app = app_for(section({server->base_url() + "/latest.json"}));
  CallResult r = app->call_from("main", "install_available_update");
  ASSERT_TRUE(app->run_main_until([&] { return installing.load(); }, std::chrono::seconds(30)));
  app->end_loop(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!r.settled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(r.settled());
  EXPECT_TRUE(r.ok()) << r.value();
  EXPECT_EQ(r.value(), "2.0.0");
  EXPECT_EQ(app->relaunch_requests(), 0);
  app->run_pending();
  auto other = PassLock::acquire(dir.path() / "bundle");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), kPassLockedText);
}

// Two shells on one bundle: the second pass is refused while the first holds the lock, and
// the lock is free again once the first pass has ended.
TEST_F(InstallCommandTest, SecondShellOnTheSameBundleIsRefused) {
  server->set_routes(
      {{"/slow.json",
        {{"status", 200},
         {"delay", 2},
         {"body", testing::single_package_manifest("0.1.0", "https://d.test/p", "S").dump()}}}});
  auto first_shell = app_for(section({server->base_url() + "/slow.json"}));
  auto second_shell = app_for(section({server->base_url() + "/slow.json"}));
  CallResult first = first_shell->call_from("main", "install_available_update");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server->requests().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto refused = install(*second_shell);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.value(), kPassLockedText);
  ASSERT_TRUE(wait_settled(*first_shell, first));
  EXPECT_TRUE(first.ok()) << first.value();
  auto again = install(*second_shell);
  EXPECT_TRUE(again.ok()) << again.value();
}

// The package marker and the administrator's file decide before anything is asked of the
// network; a mirror replaces the build's endpoint.
TEST_F(InstallCommandTest, PackageAndAdministratorDecideBeforeTheChannel) {
  std::filesystem::create_directories(dir.path() / "pki");
  auto pki = tovina::testing::make_test_pki(dir.path() / "pki");
  ASSERT_TRUE(pki) << pki.error();
  auto s = TestServer::start(pki->loopback);
  ASSERT_TRUE(s) << s.error();
  std::unique_ptr<TestServer> mirror = std::move(*s);
  mirror->set_routes({{"/mirror/latest.json", {{"status", 204}, {"reason", "No Content"}}}});
  serve_release("2.0.0", "version:2.0.0");
  const auto xdg = dir.path() / "xdg";
  const auto system_file = xdg / "com.tovina.desktop" / "server.json";
  const auto marker = dir.path() / "bundle" / std::string(kPackageMarkerName);
  ::setenv("XDG_CONFIG_DIRS", xdg.c_str(), 1);
  struct Case {
    const char* name;
    bool marker;
    std::optional<std::string> system;
    std::optional<std::string> error;  // nullopt: the pass replied null
    std::size_t channel_requests, mirror_requests;
  };
  const std::string mirror_url = mirror->base_url() + "/mirror/latest.json";
  const std::vector<Case> cases = {
      {"package_marker", true, R"({"updates":true})", kManagedByPackageText, 0, 0},
      {"marker_before_administrator", true, R"({"updates":false})", kManagedByPackageText, 0, 0},
      {"administrator_off", false, R"({"updates":false})", app::kUpdatesOffByAdministratorText, 0,
       0},
      {"mirror_not_https", false, R"({"updateEndpoint":"http://mirror.example/latest.json"})",
       "The update endpoint your administrator set in " + system_file.string() +
           " is not an https address: http://mirror.example/latest.json",
       0, 0},
      {"mirror", false, R"({"updateEndpoint":")" + mirror_url + R"("})", std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(marker);
    if (c.marker) tovina::testing::write_file(marker, "tovina-desktop.deb\n");
    std::filesystem::create_directories(system_file.parent_path());
    tovina::testing::write_file(system_file, c.system.value_or("{}"));
    const auto channel_before = server->requests().size();
    const auto mirror_before = mirror->requests().size();
    Json sec = section({server->base_url() + "/latest.json"});
    sec["dangerousAcceptInvalidCerts"] = true;
    auto app = app_for(sec);
    auto r = install(*app);
    if (c.error) {
      EXPECT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.value(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.value();
      EXPECT_TRUE(r.value().is_null()) << c.name;
    }
    EXPECT_EQ(server->requests().size() - channel_before, c.channel_requests) << c.name;
    EXPECT_EQ(mirror->requests().size() - mirror_before, c.mirror_requests) << c.name;
  }
  ::unsetenv("XDG_CONFIG_DIRS");
}

}  // namespace
}  // namespace tovina::update
