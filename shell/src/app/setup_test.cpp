/*
 * Runs the setup hook inside a fake application and reads back what that application recorded:
 * navigations, the journal of operations and the menu. In most tests start() calls the hook
 * through the fixture's registrations; one test builds an application without them, so that it can
 * break the main window and then call setup itself. The last test needs no application and
 * compares the menu description with literal values.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include "app/menu.h"
#include "app/test_support.h"

namespace tovina::app {
namespace {

using testing::write_bytes;
using webview::fake::Op;

struct Setup : testing::AppFixture {};

TEST_F(Setup, ConfiguredAddressIsLoadedThenTheMenuIsSet) {
  write_bytes(config_file, R"({"serverUrl":"https://erp.example.com"})");
  ASSERT_TRUE(app->start());
  EXPECT_EQ(window("main")->navigations(), std::vector<std::string>{"https://erp.example.com/"});
  // The journal shows the order across objects, which the window's own list of navigations cannot:
  // the window exists before the hook runs, and the menu comes after the navigation.
  EXPECT_EQ(app->journal(),
            (std::vector<std::string>{"create main", "setup",
                                      "navigate main https://erp.example.com/", "set_menu"}));
}

TEST_F(Setup, SilentPasses) {
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::vector<std::string> navigations;
  };
  // What counts is whether the address parses. "erp.example.com" has no scheme and fails, but in
  // "erp.example.com:8080" the part before the colon is a valid scheme name, so it parses and is
  // loaded. Port 99999 is above 65535 and makes the address invalid.
  const std::vector<Case> cases = {
      {"no_address", std::nullopt, {}},
      {"blank_address", "  ", {}},
      {"unparsable_address", "not a url", {}},
      {"relative_address", "erp.example.com", {}},
      {"bad_port", "https://erp.example.com:99999", {}},
      {"other_scheme_still_loaded", "ftp://files.example/x", {"ftp://files.example/x"}},
      {"host_and_port_parses_as_scheme", "erp.example.com:8080", {"erp.example.com:8080"}},
      {"normalized_by_the_parser", "HTTPS://ERP.example.com:443", {"https://erp.example.com/"}},
  };
  for (const auto& c : cases) {
    // Each case needs a new application and an unset variable, or the navigations and the address
    // of the case before would carry over.
    SetUp();
    if (c.env) ::setenv("TOVINA_SERVER_URL", c.env->c_str(), 1);
    ASSERT_TRUE(app->start()) << c.name;
    EXPECT_EQ(window("main")->navigations(), c.navigations) << c.name;
    // Without a navigation the window must still show the page it was created with.
    EXPECT_EQ(window("main")->url(),
              c.navigations.empty() ? "tovina://localhost/index.html" : c.navigations.back())
        << c.name;
    EXPECT_TRUE(app->menu()) << c.name;
  }
}

TEST_F(Setup, MissingMainWindowOrFailedNavigationIsPassedOver) {
  ::setenv("TOVINA_SERVER_URL", "https://erp.example.com", 1);
  // Without the hook at start, to break the main window first.
  auto ctx = manifest::build_context_for(false);
  ASSERT_TRUE(ctx);
  webview::fake::FakeApp bare(manifest::describe(*ctx), webview::Registrations{});
  bare.set_config_dir(config_dir);
  ASSERT_TRUE(bare.start());
  bare.fake_window("main")->set_failure(Op::Navigate, "the web view refused");
  // The refused navigation does not become the hook's result; the call goes on to the menu and
  // succeeds.
  EXPECT_TRUE(setup(bare));
  EXPECT_TRUE(bare.fake_window("main")->navigations().empty());
  // Starting without registrations set no menu, so this one call comes from the direct use of
  // setup.
  EXPECT_EQ(bare.set_menu_calls(), 1);

  // With the window closed, the lookup by label finds nothing and the navigation is skipped, yet
  // the menu is set a second time.
  bare.close_by_user("main");
  EXPECT_TRUE(setup(bare));
  EXPECT_EQ(bare.set_menu_calls(), 2);
  EXPECT_TRUE(bare.menu());
}

TEST_F(Setup, MenuFailureFailsTheHookAfterTheNavigation) {
  ::setenv("TOVINA_SERVER_URL", "https://erp.example.com", 1);
  // The failure has to be in place before start(), because the hook runs inside it.
  app->fail_set_menu("menu bar could not be built");
  auto started = app->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "menu bar could not be built");
  // The navigation came first and is not undone when the menu fails.
  EXPECT_EQ(window("main")->navigations(), std::vector<std::string>{"https://erp.example.com/"});
  EXPECT_FALSE(app->menu());
}

TEST(AppMenu, IsExactlyFileWithFourItems) {
  const webview::Menu menu = app_menu();
  ASSERT_EQ(menu.entries.size(), 1u);
  const auto& file = menu.entries[0];
  EXPECT_EQ(file.title, "File");
  EXPECT_TRUE(file.enabled);
  struct Item {
    const char* id;
    const char* text;
    std::optional<std::string> accelerator;
  };
  const std::vector<Item> expected = {
      {"print", "Print main window", "CmdOrCtrl+P"},
      {"open_settings", "Server settings\xE2\x80\xA6", std::nullopt},
      {"reload", "Reload", "CmdOrCtrl+R"},
      {"quit", "Quit Tovina", "CmdOrCtrl+Q"},
  };
  // The loop below indexes the items by the expected count, so a shorter list has to stop the test
  // here.
  ASSERT_EQ(file.items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(file.items[i].id, expected[i].id);
    EXPECT_EQ(file.items[i].text, expected[i].text);
    EXPECT_TRUE(file.items[i].enabled);
    EXPECT_EQ(file.items[i].accelerator, expected[i].accelerator);
  }
}

}  // namespace
}  // namespace tovina::app
