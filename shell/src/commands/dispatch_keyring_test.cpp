// The secure value commands through the dispatcher, against a real Secret Service in a
// private session (run by tests/keyring/run-with-keyring.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "commands/test_app.h"

namespace tovina::commands {
namespace {

using testing::kLocalPage;
using testing::kServerPage;
using webview::Json;

// What the store itself holds for the shell's service, read with the desktop's own tool.
std::optional<std::string> stored(const std::string& account) {
  const std::string cmd =
      "secret-tool lookup service com.tovina.desktop account " + account + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // secret-tool exits with a failure status when it finds no entry, so a missing entry gives
  // nullopt while an empty value would give an empty string.
  const int status = ::pclose(p);
  if (status != 0) return std::nullopt;
  return out;
}

// call sends one command as a page and waits for its answer, then wraps it as {"ok": value} or
// {"rejected": message}. The ok and rejected helpers build the same shapes, so one comparison
// checks both the outcome and its content.
struct DispatchSecureValues : testing::CommandFixture {
  Json call(const char* cmd, Json args, const char* page = kLocalPage) {
    auto r = app->call("settings", page, cmd, std::move(args));
    // The store is asked on a worker; the answer comes back through the main loop.
    EXPECT_TRUE(app->run_main_until([&] { return r.delivered(); }, std::chrono::seconds(10)))
        << cmd;
    return r.ok() ? Json{{"ok", r.value()}} : Json{{"rejected", r.value()}};
  }
  static Json ok(Json v) { return Json{{"ok", std::move(v)}}; }
  static Json rejected(std::string t) { return Json{{"rejected", std::move(t)}}; }
};

// The steps share one store and depend on their order. Writes are checked with the separate tool
// as well as through the commands, which shows that the service and account names are the expected
// ones.
TEST_F(DispatchSecureValues, RoundTripUnderTheShellsServiceName) {
  EXPECT_EQ(call("get_secure_value", {{"key", "access_token"}}), ok(nullptr));
  EXPECT_EQ(call("set_secure_value", {{"key", "access_token"}, {"value", "tok-1"}}), ok(nullptr));
  EXPECT_EQ(stored("access_token"), "tok-1");
  // The arguments come in reverse order here, to show that they are matched by name.
  EXPECT_EQ(call("set_secure_value", {{"value", "rt"}, {"key", "refresh_token"}}), ok(nullptr));
  EXPECT_EQ(stored("refresh_token"), "rt");
  EXPECT_EQ(call("get_secure_value", {{"key", "access_token"}}), ok("tok-1"));
  EXPECT_EQ(call("set_secure_value", {{"key", "access_token"}, {"value", ""}}), ok(nullptr));
  // A stored empty string reads back as "", unlike the null of an absent entry.
  EXPECT_EQ(call("get_secure_value", {{"key", "access_token"}}), ok(""));
  EXPECT_EQ(call("delete_secure_value", {{"key", "access_token"}}), ok(nullptr));
  // Deleting an entry that is already gone succeeds too.
  EXPECT_EQ(call("delete_secure_value", {{"key", "access_token"}}), ok(nullptr));
  EXPECT_EQ(call("get_secure_value", {{"key", "access_token"}}), ok(nullptr));
  // Deleting one key must leave the other in place.
  EXPECT_EQ(call("get_secure_value", {{"key", "refresh_token"}}), ok("rt"));
}

TEST_F(DispatchSecureValues, RulesReachThePageUnchanged) {
  EXPECT_EQ(call("get_secure_value", {{"key", "Access_token"}}),
            rejected("Refusing to access keychain entry 'Access_token'"));
  // The key is not an accepted one either, so the message shows that the size is checked before
  // the key.
  EXPECT_EQ(call("set_secure_value", {{"key", "nope"}, {"value", std::string(8193, 'x')}}),
            rejected("Value is too large to store (max 8192 bytes)"));
  // The limit is inclusive: 8192 bytes are stored, 8193 are refused.
  EXPECT_EQ(call("set_secure_value", {{"key", "access_token"}, {"value", std::string(8192, 'x')}}),
            ok(nullptr));
  EXPECT_EQ(stored("access_token"), std::string(8192, 'x'));
}

// The value is first set from a local page, so the last check can prove that neither the refused
// write nor the refused delete reached the store.
TEST_F(DispatchSecureValues, ServerPagesNeitherReadNorWrite) {
  ASSERT_EQ(call("set_secure_value", {{"key", "access_token"}, {"value", "secret"}}), ok(nullptr));
  EXPECT_EQ(call("get_secure_value", {{"key", "access_token"}}, kServerPage),
            rejected("Command get_secure_value not allowed by ACL"));
  EXPECT_EQ(call("set_secure_value", {{"key", "access_token"}, {"value", "evil"}}, kServerPage),
            rejected("Command set_secure_value not allowed by ACL"));
  EXPECT_EQ(call("delete_secure_value", {{"key", "access_token"}}, kServerPage),
            rejected("Command delete_secure_value not allowed by ACL"));
  EXPECT_EQ(stored("access_token"), "secret");
}

}  // namespace
}  // namespace tovina::commands
