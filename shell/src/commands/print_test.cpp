/*
 * Sends the command through the fake app's dispatch, as a page would, and then reads which scripts
 * each fake window was handed.
 */
#include "commands/print.h"

#include <gtest/gtest.h>

#include "commands/test_app.h"

namespace tovina::commands {
namespace {

using testing::kLocalPage;
using webview::Json;
using webview::fake::Op;

struct Print : testing::CommandFixture {};

TEST_F(Print, PrintsTheMainWindowWhicheverWindowCalls) {
  auto main = app->fake_window("main");
  // With settings as a caller, a command that printed its calling window would leave a script in
  // the wrong list.
  for (const char* caller : {"settings", "main"}) {
    auto r = app->call(caller, kLocalPage, "print_main_window", Json{{"ignored", 1}});
    EXPECT_TRUE(r.ok()) << caller;
    // A void result reaches the page as JSON null.
    EXPECT_EQ(r.value(), nullptr);
  }
  // Two calls hand two scripts; nothing reaches the settings window.
  EXPECT_EQ(main->scripts(), (std::vector<std::string>{"window.print()", "window.print()"}));
  EXPECT_TRUE(app->fake_window("settings")->scripts().empty());
}

TEST_F(Print, FailureTexts) {
  app->fake_window("main")->set_failure(Op::Eval, "failed to send message to the webview");
  auto refused = app->call("settings", kLocalPage, "print_main_window");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.value(), "runtime error: failed to send message to the webview");
  // Closing comes after the eval failure, which needs a main window that still exists.
  app->close_by_user("main");
  auto missing = app->call("settings", kLocalPage, "print_main_window");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.value(), "Main window is not available");
  EXPECT_TRUE(app->fake_window("settings")->scripts().empty());
}

}  // namespace
}  // namespace tovina::commands
