// The contract of the webview layer, one suite of cases run on both backends: the in-process
// fake (webview/fake) and the GTK backend under its own X server (webview/gtk). A backend
// adaptor B plays the user and the page:
//
//   static constexpr bool kSeesDeliveryThread;  // can tell the thread an answer reached the page
//   on int run(Case c, std::function<void(B&)> body);  // builds and runs the product's app with
//   the
//       case's dispatcher and menu listener; body runs once the main window's page is ready;
//       returns the exit status (kHung when the app did not end by itself)
//   App& app();
//   bool wait_until(std::function<bool()> pred);      // serves the loop meanwhile
//   std::shared_ptr<Answer> call(label, command, args);  // a call from the window's page
//   void close_by_user(label);  // the user closes the window (for GTK: titled as its label,
//                               // "Tovina" for main)
//   void select_menu(text);     // the user picks the item of the current menu
//   std::thread::id main_thread();
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "webview/webview.h"

namespace tovina::webview::testing {

inline constexpr int kHung = -77;

// What the page got back from one call, once it has.
struct Answer {
  bool settled = false, ok = false;
  Json value;
  std::optional<bool> delivered_on_main;  // only where the backend can tell
};

struct Case {
  Dispatcher dispatcher;
  MenuListener menu_listener;
};

template <class B>
class BackendContract : public ::testing::Test {
 protected:
  B backend;
};

TYPED_TEST_SUITE_P(BackendContract);

// The handler takes the call and lets its responder go without an answer: the page's call is
// rejected, not left pending for ever.
TYPED_TEST_P(BackendContract, DroppedResponderIsRejected) {
  std::shared_ptr<Answer> answer;
  const int status = this->backend.run(
      {[](App&, Invoke& call) { return call.command == "contract_drop"; }, {}}, [&](auto& b) {
        answer = b.call("main", "contract_drop", Json::object());
        b.wait_until([&] { return answer->settled; });
        b.app().exit(5);
      });
  EXPECT_EQ(status, 5);
  ASSERT_TRUE(answer && answer->settled);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "the call was dropped without an answer");
}

// A worker task runs on a thread of its own, and the answer it gives reaches the page from
// the main thread.
TYPED_TEST_P(BackendContract, AnswerFromAWorkerReachesThePageOnTheMainThread) {
  std::atomic<bool> worker_on_main{true};
  std::shared_ptr<Answer> answer;
  const int status =
      this->backend.run({[&](App& app, Invoke& call) {
                           if (call.command != "contract_worker") return false;
                           app.runtime().spawn([&, main = this->backend.main_thread(),
                                                responder = call.responder]() mutable {
                             worker_on_main = std::this_thread::get_id() == main;
                             responder.resolve(Json{{"from", "worker"}});
                           });
                           return true;
                         },
                         {}},
                        [&](auto& b) {
                          answer = b.call("main", "contract_worker", Json::object());
                          b.wait_until([&] { return answer->settled; });
                          b.app().exit(5);
                        });
  EXPECT_EQ(status, 5);
  EXPECT_FALSE(worker_on_main.load());
  ASSERT_TRUE(answer && answer->settled);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, (Json{{"from", "worker"}}));
  if constexpr (TypeParam::kSeesDeliveryThread) {
    EXPECT_EQ(answer->delivered_on_main, true);
  }
}

// A menu event reaches the listeners from the loop, never from inside the selection.
TYPED_TEST_P(BackendContract, MenuEventsArePostedToTheLoop) {
  std::vector<std::string> events;
  std::size_t at_once = 99;
  const int status = this->backend.run(
      {{}, [&](App&, const MenuEvent& e) { events.push_back(e.id); }}, [&](auto& b) {
        Menu menu;
        menu.entries.push_back({"Contract", true, {{"contract_item", "Contract item", true, {}}}});
        ASSERT_TRUE(b.app().set_menu(menu).has_value());
        b.select_menu("Contract item");
        at_once = events.size();
        b.wait_until([&] { return !events.empty(); });
        b.app().exit(5);
      });
  EXPECT_EQ(status, 5);
  EXPECT_EQ(at_once, 0u);
  EXPECT_EQ(events, std::vector<std::string>{"contract_item"});
}

// The user closes the last visible window: the application ends with status 0; a hidden
// window does not keep it.
TYPED_TEST_P(BackendContract, ClosingTheLastVisibleWindowExitsWithZero) {
  const int status = this->backend.run({}, [&](auto& b) {
    WindowConfig hidden;
    hidden.label = "hidden";
    hidden.title = "hidden";
    hidden.visible = false;
    ASSERT_TRUE(b.app().create_window(hidden).has_value());
    b.close_by_user("main");
    b.wait_until([&] { return b.app().get_window("main") == nullptr; });
  });
  EXPECT_EQ(status, 0);
}

// Closing one of two visible windows leaves the application running; the closed window's
// handle refuses every operation with the layer's text.
TYPED_TEST_P(BackendContract, AVisibleWindowKeepsTheAppAndAClosedOneRefusesWithTheLayersText) {
  Result<void> navigate_closed, show_closed;
  Result<WindowState> state_closed = fail("not run");
  const int status = this->backend.run({}, [&](auto& b) {
    WindowConfig second;
    second.label = "second";
    second.title = "second";
    ASSERT_TRUE(b.app().create_window(second).has_value());
    auto main = b.app().get_window("main");
    b.close_by_user("main");
    b.wait_until([&] { return b.app().get_window("main") == nullptr; });
    navigate_closed = main->navigate("index.html");
    show_closed = main->show();
    state_closed = main->state();
    b.app().exit(7);
  });
  EXPECT_EQ(status, 7);
  ASSERT_FALSE(navigate_closed.has_value());
  ASSERT_FALSE(show_closed.has_value());
  ASSERT_FALSE(state_closed.has_value());
  for (const std::string& error :
       {navigate_closed.error(), show_closed.error(), state_closed.error()}) {
    EXPECT_EQ(error, "failed to send message to the webview");
  }
}

// "index.html" names the application's own page on the private scheme, for both the window's
// address and the origin of the page's later calls.
TYPED_TEST_P(BackendContract, NavigateToAPageOfTheAppResolvesToThePrivateScheme) {
  std::string url;
  std::optional<OriginKind> origin;
  std::shared_ptr<Answer> answer;
  const int status = this->backend.run(
      {[&](App&, Invoke& call) {
         if (call.command != "contract_origin") return false;
         origin = call.origin.kind;
         call.responder.resolve(call.origin.url);
         return true;
       },
       {}},
      [&](auto& b) {
        auto main = b.app().get_window("main");
        ASSERT_TRUE(main->navigate("index.html?again").has_value());
        b.wait_until([&] { return main->url() == "tovina://localhost/index.html?again"; });
        url = main->url();
        answer = b.call("main", "contract_origin", Json::object());
        b.wait_until([&] { return answer->settled; });
        b.app().exit(5);
      });
  EXPECT_EQ(status, 5);
  EXPECT_EQ(url, "tovina://localhost/index.html?again");
  EXPECT_EQ(origin, OriginKind::Local);
  ASSERT_TRUE(answer && answer->settled);
  EXPECT_EQ(answer->value, "tovina://localhost/index.html?again");
}

// What the release build refuses, with its texts.
TYPED_TEST_P(BackendContract, RefusalsAndTheirTexts) {
  std::vector<std::pair<std::string, std::string>> seen;
  const int status = this->backend.run({}, [&](auto& b) {
    App& app = b.app();
    auto text = [](const auto& result) {
      return result.has_value() ? std::string("(accepted)") : result.error();
    };
    Menu broken;
    broken.entries.push_back({"Broken", true, {{"x", "X", true, "CmdOrCtrl+Nope"}}});
    seen.emplace_back("invalid accelerator", text(app.set_menu(broken)));
    WindowConfig unnamed;
    unnamed.label = "";
    seen.emplace_back("empty label", text(app.create_window(unnamed)));
    WindowConfig again;
    again.label = "main";
    seen.emplace_back("label taken", text(app.create_window(again)));
    auto main = app.get_window("main");
    seen.emplace_back("empty address", text(main->navigate("")));
    seen.emplace_back("developer tools", text(main->toggle_devtools()));
    app.exit(5);
  });
  EXPECT_EQ(status, 5);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"invalid accelerator", "invalid accelerator `CmdOrCtrl+Nope`: unknown key `Nope`"},
      {"empty label", "a window label must not be empty"},
      {"label taken", "a window with label `main` already exists"},
      {"empty address", "cannot navigate to an empty URL"},
#ifdef NDEBUG
      {"developer tools", "developer tools are not enabled in this build"},
#else
      {"developer tools", "(accepted)"},
#endif
  };
  EXPECT_EQ(seen, expected);
}

// Windows are listed in the order they were made, whatever their labels.
TYPED_TEST_P(BackendContract, WindowsAreListedInCreationOrder) {
  std::vector<std::string> labels;
  const int status = this->backend.run({}, [&](auto& b) {
    for (const char* label : {"zeta", "alpha"}) {
      WindowConfig c;
      c.label = label;
      c.title = label;
      c.visible = false;
      ASSERT_TRUE(b.app().create_window(c).has_value());
    }
    for (const auto& w : b.app().windows()) labels.push_back(w->label());
    b.app().exit(5);
  });
  EXPECT_EQ(status, 5);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "zeta", "alpha"}));
}

REGISTER_TYPED_TEST_SUITE_P(BackendContract, DroppedResponderIsRejected,
                            AnswerFromAWorkerReachesThePageOnTheMainThread,
                            MenuEventsArePostedToTheLoop, ClosingTheLastVisibleWindowExitsWithZero,
                            AVisibleWindowKeepsTheAppAndAClosedOneRefusesWithTheLayersText,
                            NavigateToAPageOfTheAppResolvesToThePrivateScheme,
                            RefusalsAndTheirTexts, WindowsAreListedInCreationOrder);

}  // namespace tovina::webview::testing
