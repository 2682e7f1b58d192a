/*
 * Checks the updater plug-in from two sides. The C++ tests start a FakeApp with a chosen updater
 * section, or call the plug-in directly, and look at the start result or the answer to a call. The
 * script tests run the page script in a JavaScript engine between a script that prepares the page
 * and one that reports what happened, then compare the text that comes back.
 */
#include "update/updater_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manifest/description.h"
#include "platform/http/testing/test_server.h"
#include "webview/fake/fake_app.h"

namespace tovina::update {
namespace {

using ::testing::HasSubstr;
using tovina::testing::ScratchDir;
using tovina::webview::fake::FakeApp;
using Json = nlohmann::json;

// Starts from the built-in manifest, so everything but the updater section is as in the
// application. The old entry is erased first, which leaves at most one; std::nullopt gives a
// description with no updater section at all. The check is an EXPECT because GoogleTest's ASSERT
// macros need a function that returns void.
webview::AppDescription context_with_section(std::optional<std::string> section) {
  auto ctx = manifest::build_context_for(false);
  EXPECT_TRUE(ctx) << ctx.error();
  manifest::Context c = std::move(*ctx);
  std::erase_if(c.config.plugins, [](const auto& p) { return p.first == "updater"; });
  if (section) c.config.plugins.emplace_back("updater", *section);
  return manifest::describe(c);
}

webview::Registrations spec_with_plugin() {
  webview::Registrations registrations;
  // The plug-in is held by a std::unique_ptr, which cannot be copied, so each call makes a new one
  // for its app.
  registrations.plugins.push_back(make_updater_plugin());
  return registrations;
}

TEST(UpdaterPlugin, NameAndScript) {
  auto p = make_updater_plugin();
  EXPECT_EQ(p->name(), "updater");
  EXPECT_EQ(p->init_script(), updater_init_script());
  EXPECT_THAT(p->init_script(), HasSubstr("plugin:updater|"));
}

TEST(UpdaterPlugin, TheBuiltInSectionIsValid) {
  auto ctx = manifest::build_context_for(false);
  ASSERT_TRUE(ctx) << ctx.error();
  // A missing section becomes empty text here, which the parser refuses for its missing `pubkey`,
  // so the test fails with a readable message.
  auto config = parse_updater_config(ctx->config.plugin_config("updater").value_or(""));
  ASSERT_TRUE(config) << config.error();
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_EQ(config->endpoints[0].scheme(), "https");
  EXPECT_FALSE(config->pubkey.empty());
  // The direct parse above gives access to the fields; this start takes the same section through
  // the plug-in's initialize().
  FakeApp app(manifest::describe(*ctx), spec_with_plugin());
  auto started = app.start();
  EXPECT_TRUE(started) << started.error();
}

// The row without a section shows that the plug-in is still initialised then, and that the build
// fails for the missing key instead of running without an updater.
TEST(UpdaterPlugin, AnInvalidSectionFailsTheBuild) {
  struct Case {
    const char* name;
    std::optional<std::string> section;
    const char* error;
  };
  const Case cases[] = {
      {"no pubkey", R"({"endpoints":["https://u.test/latest.json"]})", "missing field `pubkey`"},
      {"http endpoint", R"({"endpoints":["http://u.test/latest.json"],"pubkey":"K"})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"relative endpoint", R"({"endpoints":["latest.json"],"pubkey":"K"})",
       "relative URL without a base"},
      {"key twice", R"({"pubkey":"K","pubkey":"K"})", "duplicate field `pubkey`"},
      {"no section", std::nullopt, "missing field `pubkey`"},
  };
  for (const auto& c : cases) {
    FakeApp app(context_with_section(c.section), spec_with_plugin());
    auto started = app.start();
    ASSERT_FALSE(started) << c.name;
    // A substring match leaves room for text that the shell may put around the parser's message.
    EXPECT_THAT(started.error(), HasSubstr(c.error)) << c.name;
  }
}

// The app gets no plug-ins and is not started: the test initialises one by hand, so that it can
// call handle() directly.
TEST(UpdaterPlugin, OwnCommandsAreRefused) {
  FakeApp app(context_with_section(R"({"endpoints":["https://u.test/"],"pubkey":"K"})"),
              webview::Registrations{});
  auto plugin = make_updater_plugin();
  ASSERT_TRUE(plugin->initialize(app, R"({"endpoints":["https://u.test/"],"pubkey":"K"})"));
  // `ok` starts as true, so the check below passes only if the responder reports a refusal.
  bool settled = false, ok = true;
  Json value;
  webview::Invoke call;
  call.command = "plugin:updater|check";
  call.responder = webview::Responder([&](bool o, Json v) {
    settled = true;
    ok = o;
    value = std::move(v);
  });
  plugin->handle(app, "check", call);
  // Runs the app's pending work first, in case the answer is queued and not delivered within
  // handle().
  app.run_pending();
  ASSERT_TRUE(settled);
  EXPECT_FALSE(ok);
  ASSERT_TRUE(value.is_string());
  EXPECT_THAT(value.get<std::string>(), HasSubstr("`check`"));
}

// The page script in WebKit's JavaScript engine.
class UpdaterScriptTest : public ::testing::Test {
 protected:
  // Runs `before`, the plug-in's script and `after` in that order. The result is what `after`
  // reports, either through a report() function or as the value of its last expression. A failed
  // run is recorded and gives empty text, so the caller's comparison fails too.
  std::string run(std::string_view before, std::string_view after) {
    tovina::testing::write_file(dir.path() / "before.js", before);
    tovina::testing::write_file(dir.path() / "plugin.js", updater_init_script());
    tovina::testing::write_file(dir.path() / "after.js", after);
    auto out = tovina::testing::run_tool(
        {"/usr/bin/python3", TOVINA_RUN_JS, (dir.path() / "before.js").string(),
         (dir.path() / "plugin.js").string(), (dir.path() / "after.js").string()});
    EXPECT_TRUE(out) << out.error();
    return out.value_or("");
  }
  ScratchDir dir;
};

// Stands in for the page's script interface: invoke() records each command with its arguments and
// resolves to the entry in `answers`, or to null when there is none. The answer is looked up at
// the time of the call, not when the promise settles.
constexpr char kFakeInterface[] = R"(
  var calls = [];
  var answers = {};
  window.tovina = { core: { invoke: function (cmd, args) {
    calls.push([cmd, args]);
    return Promise.resolve(cmd in answers ? answers[cmd] : null);
  } } };
)";

// check() is called while the answer is an update with rid 7; setting the answer to null right
// after does not change that call's result. Strict mode matters: without it, assigning to a
// read-only property or deleting a fixed one fails silently, and no TypeError would be caught. The
// results are read through report(), since the promise callback runs after the script's own
// statements.
TEST_F(UpdaterScriptTest, AddsAReadOnlyMemberThatCallsTheUpdaterCommands) {
  std::string out = run(kFakeInterface, R"(
    "use strict";
    var u = window.tovina.updater;
    var d = Object.getOwnPropertyDescriptor(window.tovina, "updater");
    var results = {};
    answers["plugin:updater|check"] = { rid: 7, version: "2.0.0" };
    u.check({ timeout: 5 }).then(function (up) {
      results.isUpdate = up instanceof u.Update;
      results.version = up.version;
      up.download();
      up.install();
      up.downloadAndInstall();
      up.close();
    });
    answers["plugin:updater|check"] = null;
    var overwrite = "none";
    try { window.tovina.updater = 1; } catch (e) { overwrite = e.name; }
    var removed = "none";
    try { delete window.tovina.updater; } catch (e) { removed = e.name; }
    function report() { return JSON.stringify({
      type: typeof u.check + "," + typeof u.Update,
      writable: d.writable, configurable: d.configurable,
      overwrite: overwrite, removed: removed,
      same: window.tovina.updater === u,
      calls: calls, results: results }); }
  )");
  // With exceptions turned off, bad JSON gives a discarded value, so the next check can print the
  // raw output.
  auto j = Json::parse(out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << out;
  EXPECT_EQ(j["type"], "function,function");
  EXPECT_EQ(j["writable"], false);
  EXPECT_EQ(j["configurable"], false);
  EXPECT_EQ(j["overwrite"], "TypeError");
  EXPECT_EQ(j["removed"], "TypeError");
  EXPECT_EQ(j["same"], true);
  EXPECT_EQ(j["results"]["isUpdate"], true);
  EXPECT_EQ(j["results"]["version"], "2.0.0");
  std::vector<std::string> commands;
  for (const auto& c : j["calls"]) commands.push_back(c[0]);
  // The callback also calls close(), but the expected list has no fifth command: close() must not
  // reach invoke().
  EXPECT_EQ(commands, (std::vector<std::string>{"plugin:updater|check", "plugin:updater|download",
                                                "plugin:updater|install",
                                                "plugin:updater|download_and_install"}));
  // Each recorded call is a pair of command and arguments, so [0][1] is the argument object of
  // check() and [1][1] that of download(), which must carry the rid from the check's answer.
  EXPECT_EQ(j["calls"][0][1]["timeout"], 5);
  EXPECT_EQ(j["calls"][1][1]["rid"], 7);
}

// `got` starts as "pending", so a promise that never settled would give that text and not null.
TEST_F(UpdaterScriptTest, CheckWithoutAnUpdateGivesNull) {
  std::string out = run(kFakeInterface, R"(
    var got = "pending";
    window.tovina.updater.check().then(function (u) { got = u; });
    function report() { return JSON.stringify(got); }
  )");
  EXPECT_EQ(out, "null");
}

// The script must neither fail nor create the interface when it is missing. Lowercasing the names
// lets the search find both `updater` and `Update`; the expected output is the type of the missing
// interface followed by a count of zero.
TEST_F(UpdaterScriptTest, DoesNothingWithoutTheGlobalInterface) {
  std::string out = run("var marker = 1;", R"(
    typeof window.tovina + "," + Object.keys(window).filter(function (k) {
      return k.toLowerCase().indexOf("updat") >= 0; }).length;
  )");
  EXPECT_EQ(out, "undefined,0");
}

}  // namespace
}  // namespace tovina::update
