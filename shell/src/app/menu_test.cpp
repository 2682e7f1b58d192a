/*
 * Sends menu selections through the fake application and checks what its windows were asked to do.
 * A selection takes effect only after select_menu is followed by run_pending, so the tests call
 * both before they look. The fake windows record scripts, reloads, requests and close questions,
 * and set_failure makes a chosen operation fail.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include "app/test_support.h"
#include "app/windows.h"

namespace tovina::app {
namespace {

using webview::fake::Op;

// A fatal failure in SetUp keeps the test body from running, so the tests can take a started
// application for granted.
struct MenuEvents : testing::AppFixture {
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(app->start());
  }
  // Searches created(), which still lists closed windows, while window() gives null for a closed
  // one. That is how a window created anew is told from one that was reused.
  std::vector<std::shared_ptr<webview::fake::FakeWindow>> settings_windows() {
    std::vector<std::shared_ptr<webview::fake::FakeWindow>> out;
    for (const auto& w : app->created()) {
      if (w->label() == "settings") out.push_back(w);
    }
    return out;
  }
};

TEST_F(MenuEvents, OpenSettingsCreatesOnceThenShowsAndFocuses) {
  app->select_menu("open_settings");
  app->run_pending();
  ASSERT_EQ(settings_windows().size(), 1u);
  const auto settings = window("settings");
  const auto& c = settings->config();
  EXPECT_EQ(c.url, "index.html");
  EXPECT_EQ(settings->url(), "tovina://localhost/index.html");
  // The escaped bytes are the UTF-8 form of an em dash.
  EXPECT_EQ(c.title, "Tovina Desktop \xE2\x80\x94 Server settings");
  EXPECT_EQ(c.width, 520);
  EXPECT_EQ(c.height, 640);
  EXPECT_EQ(c.min_width, 420);
  EXPECT_EQ(c.min_height, 520);
  EXPECT_FALSE(c.max_width);
  EXPECT_FALSE(c.center);

  // Hiding is recorded as well, so "hide" comes first in the request list below, before the "show"
  // and "focus" of the second selection.
  ASSERT_TRUE(settings->hide());
  app->select_menu("open_settings");
  app->run_pending();
  EXPECT_EQ(settings_windows().size(), 1u);
  EXPECT_EQ(settings->requests(), (std::vector<std::string>{"hide", "show", "focus"}));
  EXPECT_TRUE(settings->visible());
  EXPECT_TRUE(settings->focused());
  // The existing window is brought back without loading its page again.
  EXPECT_EQ(settings->reloads(), 0);
  EXPECT_TRUE(window("main")->requests().empty());
}

TEST_F(MenuEvents, AfterTheUserClosesSettingsANewOneIsCreated) {
  app->select_menu("open_settings");
  app->run_pending();
  app->close_by_user("settings");
  EXPECT_EQ(window("settings"), nullptr);
  app->select_menu("open_settings");
  app->run_pending();
  const auto all = settings_windows();
  // The closed window and its successor are both listed, in order of creation.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0]->closed());
  EXPECT_FALSE(all[1]->closed());
  EXPECT_EQ(window("settings"), all[1]);
}

TEST_F(MenuEvents, FailuresOfSettingsStepsAreSilent) {
  app->fail_create_window("no more windows");
  app->select_menu("open_settings");
  app->run_pending();
  EXPECT_EQ(window("settings"), nullptr);
  // Clears the failure, so the next selection can create the window that the first one could not.
  app->fail_create_window(std::nullopt);
  app->select_menu("open_settings");
  app->run_pending();
  auto settings = window("settings");
  ASSERT_NE(settings, nullptr);
  // A failed show does not stop the focus request.
  settings->set_failure(Op::Show, "cannot show");
  app->select_menu("open_settings");
  app->run_pending();
  // The failed show leaves no entry in the requests, so only the focus that follows it appears.
  EXPECT_EQ(settings->requests(), std::vector<std::string>{"focus"});
}

TEST_F(MenuEvents, PrintAndReloadAlwaysAddressTheMainWindow) {
  app->select_menu("open_settings");
  app->run_pending();
  // Focus goes to the settings window first, to show that both commands pick their window by label
  // and not by focus.
  ASSERT_TRUE(window("settings")->set_focus());
  app->select_menu("print");
  app->run_pending();
  app->select_menu("reload");
  app->run_pending();
  EXPECT_EQ(window("main")->scripts(), std::vector<std::string>{"window.print()"});
  EXPECT_EQ(window("main")->reloads(), 1);
  EXPECT_TRUE(window("settings")->scripts().empty());
  EXPECT_EQ(window("settings")->reloads(), 0);
}

TEST_F(MenuEvents, WithMainClosedPrintAndReloadDoNothing) {
  app->select_menu("open_settings");
  app->run_pending();
  // Taken before the window closes: afterwards window("main") is null, and the records could not
  // be read.
  const auto main = window("main");
  app->close_by_user("main");
  app->select_menu("print");
  app->run_pending();
  app->select_menu("reload");
  app->run_pending();
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_EQ(main->reloads(), 0);
  EXPECT_TRUE(window("settings")->scripts().empty());
  EXPECT_EQ(window("settings")->reloads(), 0);
  // Closing the main window does not end the application while the settings window is open.
  EXPECT_FALSE(app->exit_status());
  // Opening the settings never brings the main window back.
  app->select_menu("open_settings");
  app->run_pending();
  EXPECT_EQ(window("main"), nullptr);
}

TEST_F(MenuEvents, RefusedScriptOrReloadIsSilent) {
  // Each operation is made to fail at the window, so the handler gets an error back and must drop
  // it.
  window("main")->set_failure(Op::Eval, "failed to send message to the webview");
  window("main")->set_failure(Op::Reload, "gone");
  app->select_menu("print");
  app->run_pending();
  app->select_menu("reload");
  app->run_pending();
  EXPECT_TRUE(window("main")->scripts().empty());
  EXPECT_FALSE(app->exit_status());
}

TEST_F(MenuEvents, QuitExitsWithZero) {
  app->select_menu("open_settings");
  app->run_pending();
  // Quit goes to the application and not to a window, so it works without the main window.
  app->close_by_user("main");
  app->select_menu("quit");
  app->run_pending();
  EXPECT_EQ(app->exit_status(), 0);
}

// A page that keeps its window cancels the exit, and the refusal is not remembered: the next quit
// asks again, which takes the count from 1 to 2.
TEST_F(MenuEvents, QuitAsksThePageAndAPageThatKeepsItsWindowKeepsTheShell) {
  window("main")->set_keeps_window(true);
  app->select_menu("quit");
  app->run_pending();
  EXPECT_EQ(window("main")->close_questions(), 1);
  EXPECT_FALSE(app->exit_status());
  window("main")->set_keeps_window(false);
  app->select_menu("quit");
  app->run_pending();
  EXPECT_EQ(window("main")->close_questions(), 2);
  EXPECT_EQ(app->exit_status(), 0);
}

TEST_F(MenuEvents, IdsMatchWholeAndCaseSensitively) {
  // Near misses: other case, added blanks or a newline, item titles, a window label and the empty
  // string.
  for (const char* id : {"Quit", "QUIT", "quit ", " quit", "print_main_window", "Print main window",
                         "Reload", "open-settings", "settings", "", "quit\n"}) {
    app->select_menu(id);
    app->run_pending();
  }
  EXPECT_FALSE(app->exit_status());
  EXPECT_TRUE(window("main")->scripts().empty());
  EXPECT_EQ(window("main")->reloads(), 0);
  EXPECT_EQ(window("settings"), nullptr);
  // Only the main window from the start exists, so none of the ids opened another.
  EXPECT_EQ(app->created().size(), 1u);
}

}  // namespace
}  // namespace tovina::app
