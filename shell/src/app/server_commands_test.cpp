/*
 * Runs the address commands against a fake web view and checks three things after each change: the
 * returned text, the bytes of the user's file and the state of the two windows. Each test starts
 * from a running app with both the main and the settings window open. Failures are injected at one
 * step of the chain at a time, which shows what the steps before it have already done and that the
 * later ones were not reached. The last tests cover the ranking of the sources and the notes about
 * them.
 */
#include "app/server_commands.h"

#include <gtest/gtest.h>

#include "app/server_config.h"
#include "app/system_settings.h"
#include "app/test_support.h"
#include "app/windows.h"

namespace tovina::app {
namespace {

using testing::read_bytes;
using testing::write_bytes;
using webview::fake::Op;

struct ServerCommands : testing::AppFixture {
  // Also called by hand inside the case table, so it must work more than once within one test. The
  // settings window is opened through its menu item, and the pending work has to run before the
  // window can be looked for.
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(app->start());
    app->select_menu("open_settings");
    app->run_pending();
    ASSERT_NE(window("settings"), nullptr);
  }
  // Expected file bytes come from the same function the save uses, so these tests check which
  // address is written; the exact layout is pinned in the ServerConfigText tests.
  std::string file_text(std::string_view saved) { return server_config_text(saved); }
};

TEST_F(ServerCommands, SavedFormOrMessage) {
  struct Case {
    const char* name;
    std::string typed;
    std::string saved_or_message;
    bool ok;
  };
  const std::string invalid = "Invalid server URL: ";
  const std::vector<Case> cases = {
      {"plain", "https://erp.example.com", "https://erp.example.com", true},
      {"trailing_slashes_and_blanks", "  https://erp.example.com///  ", "https://erp.example.com",
       true},
      {"unicode_blanks", "\xE3\x80\x80https://erp.example.com/\xC2\xA0", "https://erp.example.com",
       true},
      {"capital_scheme_and_host", "HTTPS://ERP.Example.COM", "https://erp.example.com", true},
      {"default_https_port", "https://erp.example.com:443/", "https://erp.example.com", true},
      {"default_http_port", "http://erp.example.com:80", "http://erp.example.com", true},
      {"other_port_kept", "http://erp.example.com:8080/", "http://erp.example.com:8080", true},
      {"path_kept", "https://erp.example.com/tovina/app/", "https://erp.example.com/tovina/app",
       true},
      {"path_normalized", "https://erp.example.com/a/../b/./c", "https://erp.example.com/b/c",
       true},
      {"path_space_encoded", "https://erp.example.com/a b", "https://erp.example.com/a%20b", true},
      {"query_ending_in_slash", "https://erp.example.com/?next=/a/",
       "https://erp.example.com/?next=/a", true},
      {"fragment_ending_in_slash", "https://erp.example.com/#/home/",
       "https://erp.example.com/#/home", true},
      {"credentials_kept", "https://u:p@erp.example.com", "https://u:p@erp.example.com", true},
      {"ipv4_with_scheme", "http://192.168.1.10:8080", "http://192.168.1.10:8080", true},
      {"ipv6_loopback", "http://[::1]:3000/", "http://[::1]:3000", true},
      {"idn_host",
       "https://b\xC3\xBC"
       "cher.example",
       "https://xn--bcher-kva.example", true},
      {"bare_host", "erp.example.com", invalid + "relative URL without a base", false},
      {"empty", "", invalid + "relative URL without a base", false},
      {"blanks_only", "   ", invalid + "relative URL without a base", false},
      {"slashes_only", "///", invalid + "relative URL without a base", false},
      {"host_colon_port", "erp.example.com:8080",
       "Server URL must start with http:// or https:// (got erp.example.com://)", false},
      {"ipv4_colon_port", "192.168.1.10:8080", invalid + "relative URL without a base", false},
      {"ftp", "ftp://files.example.com",
       "Server URL must start with http:// or https:// (got ftp://)", false},
      {"file", "file:///etc/passwd", "Server URL must start with http:// or https:// (got file://)",
       false},
      {"javascript", "javascript:alert(1)",
       "Server URL must start with http:// or https:// (got javascript://)", false},
      {"tovina_scheme", "tovina://localhost/",
       "Server URL must start with http:// or https:// (got tovina://)", false},
      {"empty_host", "https://", invalid + "empty host", false},
      {"bad_port", "https://erp.example.com:65536", invalid + "invalid port number", false},
      {"bad_ipv4", "http://256.1.1.1", invalid + "invalid IPv4 address", false},
      {"bad_ipv6", "http://[::1", invalid + "invalid IPv6 address", false},
      {"bad_domain_character", "https://erp<example.com", invalid + "invalid domain character",
       false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(config_dir);  // each case starts with no address saved
    // Gives this case its own app and windows, so that the navigation count below starts from
    // zero.
    SetUp();
    auto r = set_server_url(*app, c.typed);
    // A wrong outcome stops the whole table here, because the checks below read either the value
    // or the error according to c.ok.
    ASSERT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? *r : r.error());
    const auto main = window("main");
    const auto settings = window("settings");
    if (c.ok) {
      EXPECT_EQ(*r, c.saved_or_message) << c.name;
      EXPECT_EQ(read_bytes(config_file), file_text(c.saved_or_message)) << c.name;
      ASSERT_EQ(main->navigations().size(), 1u) << c.name;
      EXPECT_TRUE(main->navigations()[0].starts_with(c.saved_or_message)) << c.name;
      EXPECT_FALSE(settings->visible()) << c.name;
      // Hidden but not closed: the same settings window stays in existence.
      EXPECT_FALSE(settings->closed()) << c.name;
    } else {
      EXPECT_EQ(r.error(), c.saved_or_message) << c.name;
      // A refused address must leave no trace: no file is created, the main window stays where it
      // was and the settings window remains open for another try.
      EXPECT_FALSE(std::filesystem::exists(config_file)) << c.name;
      EXPECT_TRUE(main->navigations().empty()) << c.name;
      EXPECT_TRUE(settings->visible()) << c.name;
    }
  }
}

TEST_F(ServerCommands, NavigatesToTheReparsedSavedForm) {
  ASSERT_EQ(set_server_url(*app, "https://erp.example.com//").value(), "https://erp.example.com");
  // The saved form has no final slash, while the address given to the window has one, because it
  // is the parser's text for the saved form and not the saved text itself.
  EXPECT_EQ(window("main")->navigations(), std::vector<std::string>{"https://erp.example.com/"});
  EXPECT_EQ(window("settings")->requests().back(), "hide");
}

TEST_F(ServerCommands, MainMissingAfterTheFileWasWritten) {
  // An older address is in place first, so the check further down proves that the failing call
  // replaced it.
  write_bytes(config_file, file_text("https://old.example"));
  app->close_by_user("main");
  auto r = set_server_url(*app, "https://new.example");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Main window is not available");
  EXPECT_EQ(read_bytes(config_file), file_text("https://new.example"));
  EXPECT_TRUE(window("settings")->visible());
  // The command reported an error, yet the new address is already the configured one, since saving
  // comes before the search for the main window.
  EXPECT_EQ(get_server_url(*app), "https://new.example");
}

TEST_F(ServerCommands, NavigationFailureIsTheLayersText) {
  // Makes the step after the save fail; the file then holds the new address and the settings
  // window, hidden last, is still visible.
  window("main")->set_failure(Op::Navigate, "the web view is gone");
  auto r = set_server_url(*app, "https://new.example");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the web view is gone");
  EXPECT_EQ(read_bytes(config_file), file_text("https://new.example"));
  EXPECT_TRUE(window("settings")->visible());
}

TEST_F(ServerCommands, HideFailureAndMissingSettingsAreIgnored) {
  // First the hide itself fails, then there is no settings window at all; both calls must still
  // succeed.
  window("settings")->set_failure(Op::Hide, "cannot hide");
  EXPECT_EQ(set_server_url(*app, "https://a.example").value(), "https://a.example");
  app->close_by_user("settings");
  EXPECT_EQ(set_server_url(*app, "https://b.example").value(), "https://b.example");
  EXPECT_EQ(window("main")->navigations().back(), "https://b.example/");
}

TEST_F(ServerCommands, SaveFailuresStopBeforeTheWindows) {
  // The first failure comes from finding the configuration folder, the second from creating it.
  app->fail_config_dir("The configuration folder cannot be determined");
  EXPECT_EQ(set_server_url(*app, "https://a.example").error(),
            "The configuration folder cannot be determined");
  // A regular file stands where a parent folder is needed, so creating "sub" under it fails with
  // error 20.
  write_bytes(tmp.path() / "blocker", "x");
  app->set_config_dir(tmp.path() / "blocker" / "sub");
  EXPECT_EQ(set_server_url(*app, "https://a.example").error(), "Not a directory (os error 20)");
  EXPECT_TRUE(window("main")->navigations().empty());
  EXPECT_TRUE(window("settings")->visible());
}

TEST_F(ServerCommands, GetServerUrlReadsAfreshAndTheEnvironmentWins) {
  EXPECT_EQ(get_server_url(*app), nullptr);
  ASSERT_TRUE(set_server_url(*app, "https://saved.example"));
  EXPECT_EQ(get_server_url(*app), "https://saved.example");
  ::setenv("TOVINA_SERVER_URL", " https://env.example ", 1);
  // Saving works while the variable is set, although the variable goes on deciding what is read
  // back: the file and the main window get other.example, and the command that reads the address
  // gives env.example.
  ASSERT_TRUE(set_server_url(*app, "https://other.example"));
  EXPECT_EQ(get_server_url(*app), "https://env.example");
  EXPECT_EQ(window("main")->url(), "https://other.example/");
}

TEST_F(ServerCommands, ALockedAddressCannotBeChanged) {
  write_bytes(config_file, file_text("https://old.example"));
  write_bytes(system_file, R"({"serverUrl":"https://erp.example","serverUrlLocked":true})");
  auto r = set_server_url(*app, "https://new.example");
  ASSERT_FALSE(r);
  // The lock is tested before the typed text is looked at, so even a valid address gets this
  // message, and the user's file and the main window stay untouched.
  EXPECT_EQ(r.error(), kServerUrlLockedText);
  EXPECT_EQ(read_bytes(config_file), file_text("https://old.example"));
  EXPECT_TRUE(window("main")->navigations().empty());
  EXPECT_EQ(get_server_url(*app), "https://erp.example");
  // Unlocked, the same file is a default the user's choice replaces.
  write_bytes(system_file, R"({"serverUrl":"https://erp.example"})");
  EXPECT_EQ(set_server_url(*app, "https://new.example").value(), "https://new.example");
}

TEST_F(ServerCommands, ShellInfoSaysWhoSetTheAddress) {
  struct Case {
    const char* name;
    // Contents of the administrator's file; nullopt means that there is none.
    std::optional<std::string> system;
    bool env;
    bool locked;
    // nullopt stands for a JSON null in the answer.
    std::optional<std::string> note;
  };
  const std::string where = system_file.string();
  // No user file is written here, so "users_own" runs with no address at all and gets the null
  // note. The "locked" case sets the variable too, which shows that the lock is named as the
  // source even then.
  const std::vector<Case> cases = {
      {"users_own", std::nullopt, false, false, std::nullopt},
      {"default", R"({"serverUrl":"https://erp.example"})", false, false,
       "Your administrator's default, from " + where + "."},
      {"environment", std::nullopt, true, false,
       "Set by the environment variable TOVINA_SERVER_URL, which comes before the address "
       "saved here."},
      {"locked", R"({"serverUrl":"https://erp.example","serverUrlLocked":true})", true, true,
       "Set by your administrator in " + where + "; it cannot be changed here."},
  };
  for (const auto& c : cases) {
    // Both sources are cleared first, so that no case inherits the file or the variable of the one
    // before.
    std::filesystem::remove(system_file);
    ::unsetenv("TOVINA_SERVER_URL");
    if (c.system) write_bytes(system_file, *c.system);
    if (c.env) ::setenv("TOVINA_SERVER_URL", "https://env.example", 1);
    const webview::Json info = get_shell_info(*app);
    EXPECT_EQ(info["version"], app->description().version) << c.name;
    EXPECT_EQ(info["serverUrlLocked"], c.locked) << c.name;
    EXPECT_EQ(info["serverUrlNote"], c.note ? webview::Json(*c.note) : webview::Json()) << c.name;
  }
}

}  // namespace
}  // namespace tovina::app
