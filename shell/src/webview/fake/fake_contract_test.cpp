// The layer's contract (webview/testing/backend_contract.h) on the in-process fake.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "manifest/description.h"
#include "webview/fake/fake_app.h"
#include "webview/testing/backend_contract.h"

namespace tovina::webview::testing {
namespace {

// Drives a FakeApp on the test's own thread, so posted main-loop tasks advance only inside
// wait_until() and the closing drain of run(). run() builds the app that the other methods
// dereference, so they are usable only from its body onwards. Page answers are pulled, not pushed:
// refresh() copies each delivered result into the Answer that call() handed out.
class FakeBackend {
 public:
  static constexpr bool kSeesDeliveryThread = true;

  int run(Case c, const std::function<void(FakeBackend&)>& body) {
    auto ctx = manifest::build_context_for(false);
    EXPECT_TRUE(ctx) << ctx.error();
    Registrations registrations;
    registrations.dispatcher = std::move(c.dispatcher);
    if (c.menu_listener) registrations.menu_listeners.push_back(std::move(c.menu_listener));
    app_ = std::make_unique<fake::FakeApp>(manifest::describe(*ctx), std::move(registrations));
    // A failed start skips the body and returns kHung, as does a run that records no exit status.
    if (auto started = app_->start(); !started) {
      ADD_FAILURE() << started.error();
      return kHung;
    }
    body(*this);
    // Work the body left queued may still exit or answer a call, so it runs before the answers and
    // status are read.
    app_->run_pending();
    refresh();
    return app_->exit_status().value_or(kHung);
  }

  App& app() { return *app_; }
  std::thread::id main_thread() const { return main_; }

  bool wait_until(const std::function<bool()>& pred) {
    return app_->run_main_until(
        [&] {
          // The predicate may look at an Answer, which changes only here.
          refresh();
          return pred();
        },
        std::chrono::seconds(20));
  }

  std::shared_ptr<Answer> call(const std::string& label, const std::string& command, Json args) {
    auto result = std::make_shared<fake::CallResult>(app_->call_from(label, command, args));
    auto answer = std::make_shared<Answer>();
    // The answer is read when the case looks, as the page would find it then.
    watched_.push_back({result, answer});
    refresh();
    return answer;
  }

  void close_by_user(const std::string& label) { app_->close_by_user(label); }

  // Items sharing a text resolve to the first in menu order; listeners run once the loop is next
  // pumped.
  void select_menu(const std::string& text) {
    ASSERT_TRUE(app_->menu().has_value());
    for (const Submenu& sub : app_->menu()->entries) {
      for (const MenuItem& item : sub.items) {
        if (item.text == text) return app_->select_menu(item.id);
      }
    }
    ADD_FAILURE() << "no menu item " << text;
  }

 private:
  struct Watched {
    std::shared_ptr<fake::CallResult> result;
    std::shared_ptr<Answer> answer;
  };
  void refresh() {
    for (auto& [result, answer] : watched_) {
      // An answer settled after the loop ended is undelivered, so its Answer stays untouched.
      if (!result->delivered()) continue;
      answer->settled = true;
      answer->ok = result->ok();
      answer->value = result->value();
      answer->delivered_on_main = result->delivered_on() == main_;
    }
  }

  std::thread::id main_ = std::this_thread::get_id();
  std::unique_ptr<fake::FakeApp> app_;
  std::vector<Watched> watched_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, BackendContract, FakeBackend);

}  // namespace tovina::webview::testing
