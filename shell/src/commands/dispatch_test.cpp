/*
 * Exercises the command dispatcher end to end on a fake application: which names it knows, how it
 * words argument errors, what the handlers change, and which pages and windows may call what. A
 * test sends a command under a window label and page address, then reads from the returned handle
 * whether it settled, how often it was delivered, and its value, which carries the error text on
 * failure. The fixture builds a new application and temporary folder for each test and opens the
 * settings window, so no state passes between tests through them. The permission tests share three
 * lists, the shell commands the context grants, a fixed set it does not grant, and application
 * calls with harmless arguments, and compare each answer with one refusal text.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <set>

#include "browser/site_permissions.h"
#include "commands/test_app.h"

namespace tovina::commands {
namespace {

using testing::kLocalPage;
using testing::kServerPage;
using webview::Bytes;
using webview::Json;

// Adds nothing to the fixture; it gives these tests a suite name of their own while the inherited
// SetUp and TearDown do the work.
struct Dispatch : testing::CommandFixture {};

// The vectors are compared element by element, so order counts as well as spelling: adding,
// removing or moving a command in the table means editing this list too.
TEST(CommandTable, HasExactlyTheseNames) {
  EXPECT_EQ(command_names(),
            (std::vector<std::string_view>{
                "get_server_url", "set_server_url", "get_secure_value", "set_secure_value",
                "delete_secure_value", "print_main_window", "install_available_update",
                "forget_site_permissions", "get_shell_info", "get_update_status"}));
}

TEST_F(Dispatch, ForgettingSitePermissionsIsTheLocalPagesAlone) {
  ::setenv("XDG_DATA_HOME", tmp.c_str(), 1);
  // The path is worked out from XDG_DATA_HOME, so the variable has to be set first for the store
  // to fall inside the temporary folder.
  const auto store = webview::site_permissions_path("com.tovina.desktop").value();
  // Stops the test before anything is written or deleted if the store would lie outside the
  // temporary folder.
  ASSERT_EQ(store, tmp / "com.tovina.desktop" / "permissions.json");
  const auto deny = [&] {
    ASSERT_TRUE(webview::remember(store, "https://erp.example.com",
                                  {webview::SitePermission::Location}, webview::SiteAnswer::Deny));
  };
  // There must be a remembered answer on disk first, or the two existence checks below would show
  // nothing.
  deny();
  auto remote = app->call("main", kServerPage, "forget_site_permissions");
  EXPECT_EQ(remote.value(), "Command forget_site_permissions not allowed by ACL");
  // The file surviving shows that the refusal came before the handler, not merely that the reply
  // was an error.
  EXPECT_TRUE(std::filesystem::exists(store));
  auto local = app->call("settings", kLocalPage, "forget_site_permissions");
  EXPECT_TRUE(local.ok());
  // Success without a result arrives as JSON null, which compares equal to nullptr.
  EXPECT_EQ(local.value(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(store));
  // Nothing to forget is no failure.
  EXPECT_TRUE(app->call("settings", kLocalPage, "forget_site_permissions").ok());
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Dispatch, NamesAndArgumentsTable) {
  struct Case {
    const char* name;
    std::string command;
    // A call carries either a JSON value or raw bytes; commands that need named arguments must
    // refuse the second form, while one without arguments accepts it.
    std::variant<Json, Bytes> payload;
    bool ok;
    Json value;
  };
  // Builds the expected argument error. With "key", "get_secure_value" and "invalid type: integer
  // `5`, expected a string" it gives "invalid args `key` for command `get_secure_value`: invalid
  // type: integer `5`, expected a string".
  const auto args = [](const char* key, const char* cmd, const std::string& detail) {
    return Json(std::string("invalid args `") + key + "` for command `" + cmd + "`: " + detail);
  };
  // 9000 bytes is over the 8192 allowed for a secure value. Sent without a key it must still be
  // answered with the missing key, which shows that arguments are read before the size rule is
  // applied.
  const std::string big(9000, 'x');
  // The name cases show that lookup is exact: case, blanks, dashes and prefixes are all
  // significant, and the refused name is echoed unchanged, hence the double blank after
  // "get_server_url ". A null from get_server_url means that no address is configured yet.
  const std::vector<Case> cases = {
      {"get_server_url", "get_server_url", Json::object(), true, nullptr},
      {"extra_members_ignored", "get_server_url", Json{{"serverUrl", "https://x"}}, true, nullptr},
      {"no_argument_object", "get_server_url", Json(nullptr), true, nullptr},
      {"bytes_to_a_command_without_arguments", "print_main_window", Bytes{1}, true, nullptr},
      {"case_differs", "Get_server_url", Json::object(), false, "Command Get_server_url not found"},
      {"upper_case", "GET_SERVER_URL", Json::object(), false, "Command GET_SERVER_URL not found"},
      {"trailing_blank", "get_server_url ", Json::object(), false,
       "Command get_server_url  not found"},
      {"leading_blank", " print_main_window", Json::object(), false,
       "Command  print_main_window not found"},
      {"prefix", "get_server", Json::object(), false, "Command get_server not found"},
      {"empty_name", "", Json::object(), false, "Command  not found"},
      {"dashes", "get-server-url", Json::object(), false, "Command get-server-url not found"},
      {"set_server_url_missing", "set_server_url", Json::object(), false,
       args("serverUrl", "set_server_url",
            "command set_server_url missing required key serverUrl")},
      {"set_server_url_snake_key", "set_server_url", Json{{"server_url", "https://a"}}, false,
       args("serverUrl", "set_server_url",
            "command set_server_url missing required key serverUrl")},
      {"set_server_url_null", "set_server_url", Json{{"serverUrl", nullptr}}, false,
       args("serverUrl", "set_server_url", "invalid type: null, expected a string")},
      {"set_server_url_bool", "set_server_url", Json{{"serverUrl", true}}, false,
       args("serverUrl", "set_server_url", "invalid type: boolean `true`, expected a string")},
      {"set_server_url_float", "set_server_url", Json{{"serverUrl", 1.5}}, false,
       args("serverUrl", "set_server_url",
            "invalid type: floating point `1.5`, expected a string")},
      {"set_server_url_map", "set_server_url", Json{{"serverUrl", Json::object()}}, false,
       args("serverUrl", "set_server_url", "invalid type: map, expected a string")},
      {"set_server_url_sequence", "set_server_url", Json{{"serverUrl", Json::array()}}, false,
       args("serverUrl", "set_server_url", "invalid type: sequence, expected a string")},
      {"set_server_url_bytes", "set_server_url", Bytes{'h', 't'}, false,
       args("serverUrl", "set_server_url",
            "command set_server_url expected a value for key serverUrl but the IPC call used a "
            "bytes payload")},
      {"get_secure_value_empty", "get_secure_value", Json::object(), false,
       args("key", "get_secure_value", "command get_secure_value missing required key key")},
      {"get_secure_value_number", "get_secure_value", Json{{"key", 5}}, false,
       args("key", "get_secure_value", "invalid type: integer `5`, expected a string")},
      {"set_secure_value_lacking_both", "set_secure_value", Json::object(), false,
       args("key", "set_secure_value", "command set_secure_value missing required key key")},
      {"set_secure_value_oversized_without_key", "set_secure_value", Json{{"value", big}}, false,
       args("key", "set_secure_value", "command set_secure_value missing required key key")},
      {"set_secure_value_value_number", "set_secure_value",
       Json{{"key", "access_token"}, {"value", 5}}, false,
       args("value", "set_secure_value", "invalid type: integer `5`, expected a string")},
      {"set_secure_value_value_missing", "set_secure_value", Json{{"key", "access_token"}}, false,
       args("value", "set_secure_value", "command set_secure_value missing required key value")},
      {"set_secure_value_bytes", "set_secure_value", Bytes{}, false,
       args("key", "set_secure_value",
            "command set_secure_value expected a value for key key but the IPC call used a bytes "
            "payload")},
      {"delete_secure_value_null", "delete_secure_value", Json{{"key", nullptr}}, false,
       args("key", "delete_secure_value", "invalid type: null, expected a string")},
  };
  for (const auto& c : cases) {
    // A local page in the settings window passes the permission check, so the failures seen here
    // come from name lookup or argument reading.
    auto r = app->call("settings", kLocalPage, c.command, c.payload);
    // No run_pending is needed: even for the secure-value commands, a bad argument is answered at
    // once.
    ASSERT_TRUE(r.settled()) << c.name;
    EXPECT_EQ(r.deliveries(), 1) << c.name;
    EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << r.value();
    EXPECT_EQ(r.value(), c.value) << c.name;
  }
  // Nothing of the refused calls reached a handler.
  EXPECT_FALSE(std::filesystem::exists(config_file));
}

TEST_F(Dispatch, ServerAddressCommandsEndToEnd) {
  // The input shows each normalising step: blanks trimmed, scheme and host lowered, the default
  // port 443 and the final slash dropped. Saving also sends the main window to the address and
  // hides the settings window.
  auto saved = app->call("settings", kLocalPage, "set_server_url",
                         Json{{"serverUrl", "  HTTPS://ERP.example.com:443/ "}});
  ASSERT_TRUE(saved.ok()) << saved.value();
  EXPECT_EQ(saved.value(), "https://erp.example.com");
  EXPECT_EQ(app->fake_window("main")->url(), "https://erp.example.com/");
  EXPECT_FALSE(app->fake_window("settings")->visible());
  EXPECT_EQ(app->call("settings", kLocalPage, "get_server_url").value(), "https://erp.example.com");
  // The argument is a proper string, so this error comes from the address rule and carries no
  // "invalid args" prefix. Only the scheme is quoted back, not the rest of the address.
  auto bad = app->call("settings", kLocalPage, "set_server_url", Json{{"serverUrl", "ftp://x"}});
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.value(), "Server URL must start with http:// or https:// (got ftp://)");
}

TEST_F(Dispatch, InstallAvailableUpdateRunsAsATask) {
  const int before = app->spawned();
  // The call only queues a task, so the handle stays unsettled until run_pending. The same handle
  // then shows the outcome, and the single delivery rules out an early reply followed by a second
  // one.
  auto r = app->call("settings", kLocalPage, "install_available_update");
  EXPECT_FALSE(r.settled());
  EXPECT_EQ(app->spawned(), before + 1);
  app->run_pending();
  ASSERT_TRUE(r.settled());
  EXPECT_FALSE(r.ok());  // the channel is a closed loopback port
  EXPECT_EQ(r.deliveries(), 1);
}

// ---- the permission table of this build, through the real dispatcher ----

std::vector<std::string> granted_shell_commands(const manifest::Context& ctx) {
  // Takes the keys of the permission table and ignores the grants behind them. The names are
  // copied out, so callers may pass a temporary context.
  std::vector<std::string> out;
  for (const auto& [name, grants] : ctx.acl.allowed) out.push_back(name);
  return out;
}

const std::vector<std::string>& ungranted_shell_commands() {
  // Names that must be refused even to a local page in a known window. "plugin:window|Title"
  // differs only in case from the granted "plugin:window|title", so it fails if names are ever
  // matched loosely.
  static const std::vector<std::string> names = {
      "plugin:window|set_title",
      "plugin:window|close",
      "plugin:window|set_size",
      "plugin:window|create",
      "plugin:window|print",
      "plugin:webview|print",
      "plugin:webview|set_webview_size",
      "plugin:app|exit",
      "plugin:updater|check",
      "plugin:updater|download",
      "plugin:updater|install",
      "plugin:updater|download_and_install",
      "plugin:fs|read_file",
      "plugin:shell|open",
      "plugin:window|Title",
  };
  return names;
}

std::string acl_text(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

// Calls that may reach the store or the network are left out of the sweep; they are covered
// by their own cases.
const std::vector<std::pair<std::string, Json>>& app_calls() {
  // Six of the ten commands, with arguments that stop the handlers early: an ftp address is
  // refused before saving, and a numeric or missing key fails while arguments are read. The calls
  // can therefore be repeated in any window without changing later answers.
  static const std::vector<std::pair<std::string, Json>> calls = {
      {"get_server_url", Json::object()},
      {"set_server_url", Json{{"serverUrl", "ftp://refused.example"}}},
      {"get_secure_value", Json{{"key", 5}}},
      {"set_secure_value", Json::object()},
      {"delete_secure_value", Json::object()},
      {"print_main_window", Json::object()},
  };
  return calls;
}

TEST_F(Dispatch, LocalPagesInMainAndSettings) {
  const auto granted = granted_shell_commands(test_context());
  // Pins the size of the permission table, so a grant added or lost by accident shows up here; a
  // deliberate change must update the number.
  ASSERT_EQ(granted.size(), 97u);
  for (const char* window : {"main", "settings"}) {
    for (const auto& [cmd, args] : app_calls()) {
      auto r = app->call(window, kLocalPage, cmd, args);
      ASSERT_TRUE(r.settled()) << window << " " << cmd;
      // Only the two refusals are ruled out. An argument error such as the one for key 5 is a
      // pass, since it proves that the command was permitted and found.
      EXPECT_NE(r.value(), acl_text(cmd)) << window << " " << cmd;
      EXPECT_NE(r.value(), "Command " + cmd + " not found") << window << " " << cmd;
    }
    for (const auto& cmd : granted) {
      auto r = app->call(window, kLocalPage, cmd, Json::object());
      ASSERT_TRUE(r.settled()) << window << " " << cmd;
      EXPECT_NE(r.value(), acl_text(cmd)) << window << " " << cmd;
      EXPECT_NE(r.value(), "Command " + cmd + " not found") << window << " " << cmd;
    }
    for (const auto& cmd : ungranted_shell_commands()) {
      EXPECT_EQ(app->call(window, kLocalPage, cmd).value(), acl_text(cmd)) << window << " " << cmd;
    }
  }
}

TEST_F(Dispatch, LocalPageInAnyOtherWindowGetsOnlyTheAppCommands) {
  // Labels that nearly match: two extend a known label and "Main" differs in case. Grants for
  // shell commands depend on the exact label, while the application's own commands depend only on
  // the page being local.
  for (const char* label : {"other", "main2", "settings2", "Main"}) {
    webview::WindowConfig w;
    w.label = label;
    ASSERT_TRUE(app->create_window(w));
    for (const auto& [cmd, args] : app_calls()) {
      EXPECT_NE(app->call(label, kLocalPage, cmd, args).value(), acl_text(cmd)) << label << cmd;
    }
    for (const auto& cmd : granted_shell_commands(test_context())) {
      EXPECT_EQ(app->call(label, kLocalPage, cmd).value(), acl_text(cmd)) << label << " " << cmd;
    }
    for (const auto& cmd : ungranted_shell_commands()) {
      EXPECT_EQ(app->call(label, kLocalPage, cmd).value(), acl_text(cmd)) << label << " " << cmd;
    }
  }
}

TEST_F(Dispatch, RemotePagesAreRefusedEverythingAndReachNoHandler) {
  std::vector<std::string> all;
  // command_names() yields string views, which do not convert to std::string implicitly, so
  // emplace_back is needed where the other lists use push_back.
  for (auto name : command_names()) all.emplace_back(name);
  for (const auto& cmd : granted_shell_commands(test_context())) all.push_back(cmd);
  for (const auto& cmd : ungranted_shell_commands()) all.push_back(cmd);
  const int spawned = app->spawned();
  // This test creates no window called "other"; the expected refusal is the same. With 10
  // application, 97 granted and 15 ungranted names, the loops make 122 x 3 x 5 = 1830 calls.
  for (const char* window : {"main", "settings", "other"}) {
    // Sharing part of the local address is not enough: one page has the host localhost under http,
    // another has the tovina scheme with a host that only begins with localhost. A blank page and
    // an empty address count as remote too.
    for (const char* page : {kServerPage, "http://localhost:3100/", "tovina://localhost.evil.com/",
                             "about:blank", ""}) {
      for (const auto& cmd : all) {
        // The arguments are complete for each command that takes any of them, so a refusal cannot
        // be put down to a missing key.
        auto r = app->call(window, page, cmd,
                           Json{{"serverUrl", "https://evil.example"},
                                {"key", "access_token"},
                                {"value", "stolen"}});
        ASSERT_TRUE(r.settled());
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.value(), acl_text(cmd)) << window << " " << page << " " << cmd;
      }
    }
  }
  // Each check covers a trace that some handler would leave: a saved address writes the file,
  // navigates the main window and hides settings, printing runs a script, and an update spawns a
  // task.
  EXPECT_FALSE(std::filesystem::exists(config_file));
  EXPECT_TRUE(app->fake_window("main")->navigations().empty());
  EXPECT_TRUE(app->fake_window("main")->scripts().empty());
  EXPECT_TRUE(app->fake_window("settings")->visible());
  EXPECT_EQ(app->spawned(), spawned);
}

TEST_F(Dispatch, TheSameWindowChangesClassWhenItNavigates) {
  // call_from takes no page address: the window's current page decides, so the same call can
  // change its answer after a navigation.
  auto local = app->call_from("main", "plugin:window|title");
  EXPECT_EQ(local.value(), "Tovina");
  ASSERT_TRUE(app->call("settings", kLocalPage, "set_server_url",
                        Json{{"serverUrl", "https://erp.example.com"}})
                  .ok());
  // Saving the address moved the main window to the server's page, so it loses both kinds of
  // command at once. The settings window stayed on its local page and keeps its rights.
  EXPECT_EQ(app->call_from("main", "get_server_url").value(), acl_text("get_server_url"));
  EXPECT_EQ(app->call_from("main", "plugin:window|title").value(), acl_text("plugin:window|title"));
  EXPECT_EQ(app->call_from("settings", "get_server_url").value(), "https://erp.example.com");
}

TEST_F(Dispatch, WindowTitleAnsweredAndSetTitleRefused) {
  // The escaped bytes are the UTF-8 form of an em dash, so the title must come through the
  // dispatcher with its non-ASCII text intact.
  EXPECT_EQ(app->call("settings", kLocalPage, "plugin:window|title").value(),
            "Tovina Desktop \xE2\x80\x94 Server settings");
  EXPECT_EQ(
      app->call("settings", kLocalPage, "plugin:window|set_title", Json{{"value", "x"}}).value(),
      acl_text("plugin:window|set_title"));
}

}  // namespace
}  // namespace tovina::commands
