// An in-process webview layer for rule-level tests: windows, menus, page calls and the
// runtime are plain objects that record what the application asks of them. The layer's rules
// (page addresses, labels, window order, the error texts, the last-window exit, the answer of
// a page call on the main thread and the rejection of a dropped one, posted menu events) are
// the portable code the GTK backend runs too.
//
// Threads: the thread that made the FakeApp is its main thread. Spawned tasks run on worker
// threads of their own; post_to_main queues for run_pending() and run_main_until(), which run
// main-loop tasks on the calling (main) thread. Touching a window, or the app's window list
// and menu, from any other thread is a fault of the code under test: the fake reports it on
// standard error and aborts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "webview/runtime.h"
#include "webview/webview.h"
#include "webview/window_rules.h"

namespace tovina::webview::fake {

class FakeApp;

// The operations of a window whose failure a test can ask for.
enum class Op { Navigate, Eval, Reload, Show, Hide, Focus, State };

class FakeWindow final : public Window {
 public:
  FakeWindow(WindowConfig config, std::string first_url, bool developer_tools,
             std::thread::id main_thread);

  std::string label() const override { return config_.label; }
  Result<void> navigate(std::string_view url) override;
  Result<void> eval(std::string_view script) override;
  Result<void> reload() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<WindowState> state() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  std::string url() const override;
  Result<void> toggle_maximize() override;
  Result<void> toggle_devtools() override;

  // Makes every later call of the operation fail with the text (nullopt: succeed again).
  void set_failure(Op op, std::optional<std::string> text);

  const WindowConfig& config() const { return config_; }
  // Every URL navigated to, as resolved, in order (the first page is not among them).
  const std::vector<std::string>& navigations() const { return navigations_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  int reloads() const { return reloads_; }
  // "show", "hide", "focus", "toggle_maximize", "toggle_devtools", in the order requested.
  const std::vector<std::string>& requests() const { return requests_; }
  bool visible() const { return state_.visible; }
  bool focused() const { return state_.focused; }
  bool closed() const { return closed_; }
  // Whether the page keeps its window when asked to let it close (a user who chooses to stay
  // on a page with unsaved changes), and how many times it was asked.
  void set_keeps_window(bool keeps) { keeps_window_ = keeps; }
  int close_questions() const { return close_questions_; }
  bool devtools_open() const { return devtools_open_; }
  // The state that state() reports; tests may change it.
  WindowState& mutable_state() { return state_; }
  void set_monitor(std::optional<Monitor> m) { monitor_ = std::move(m); }

 private:
  friend class FakeApp;
  Result<void> check(Op op, const char* what) const;

  WindowConfig config_;
  std::string url_;
  bool developer_tools_;
  std::thread::id main_thread_;
  WindowState state_;
  std::optional<Monitor> monitor_;
  std::map<Op, std::string> failures_;
  std::vector<std::string> navigations_, scripts_, requests_;
  int reloads_ = 0;
  bool closed_ = false;
  bool devtools_open_ = false;
  bool keeps_window_ = false;
  int close_questions_ = 0;
  std::string dev_url_;
  std::shared_ptr<std::vector<std::string>> journal_;
};

// The answer of one page call, as the page receives it: filled in on the main thread. An
// answer sent after the loop ended reaches no page; it is kept all the same (settled, not
// delivered), so a test can see what it was.
class CallResult {
 public:
  bool settled() const;
  bool ok() const;
  Json value() const;
  // Whether the answer reached the page, and how many did (a correct layer: at most one).
  bool delivered() const;
  int deliveries() const;
  // The thread the answer was delivered on.
  std::thread::id delivered_on() const;

 private:
  friend class FakeApp;
  struct State {
    mutable std::mutex mutex;
    bool settled = false, ok = false;
    Json value;
    int deliveries = 0;
    std::thread::id thread;
    std::atomic<bool> lost{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeApp final : public App {
 public:
  FakeApp(AppDescription description, Registrations registrations);
  ~FakeApp() override;

  // What the backend does while building and when the loop is ready: initialize every
  // plug-in with its manifest section (a failure is the build's failure), create every
  // window whose definition says create, then run the setup hook (its failure is returned).
  Result<void> start();

  // The user picks a menu item: the event is posted to the loop, as the real shell does, and
  // reaches the listeners from run_pending().
  void select_menu(std::string_view id);

  // A page call from the window's web view whose document is document_url: origin worked out
  // by the bridge, then routed through the permission check.
  CallResult call(std::string_view window_label, std::string_view document_url,
                  std::string_view command, std::variant<Json, Bytes> payload = Json::object());
  // The same, from a window's current URL.
  CallResult call_from(std::string_view window_label, std::string_view command,
                       std::variant<Json, Bytes> payload = Json::object());

  // Runs main-loop tasks on this thread until the main queue is empty and no spawned task is
  // running (a task parked in relaunch() does not count). Returns how many main tasks ran.
  int run_pending();
  // Runs main-loop tasks as they arrive until pred() holds or the time is up.
  bool run_main_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  int spawned() const { return spawned_.load(); }

  // The user closes a window: it is gone from lookups, its handle fails from now on, and
  // when no visible window is left the application exits with status 0.
  void close_by_user(std::string_view label);
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // Every window ever created, in order, closed ones included.
  const std::vector<std::shared_ptr<FakeWindow>>& created() const { return created_; }

  // Developer extras, as the backend's option (off: a release build's shell).
  void set_developer_extras(bool on) { developer_extras_ = on; }
  void set_config_dir(std::filesystem::path dir) { config_dir_ = std::move(dir); }
  void fail_config_dir(std::string text) { config_dir_ = tovina::fail(text); }
  void fail_set_menu(std::optional<std::string> text) { set_menu_failure_ = std::move(text); }
  void fail_create_window(std::optional<std::string> text) { create_failure_ = std::move(text); }
  const std::optional<Menu>& menu() const { return menu_; }
  int set_menu_calls() const { return set_menu_calls_; }
  // Order of the layer operations that matter to start-up: "navigate <label> <url>",
  // "set_menu", "create <label>", "setup".
  const std::vector<std::string>& journal() const { return *journal_; }
  std::optional<int> exit_status() const { return exit_status_; }
  Registrations& registrations() { return registrations_; }
  void set_monitors(std::vector<Monitor> m, std::optional<Monitor> primary);
  void set_cursor(Result<PhysicalPosition> p) { cursor_ = std::move(p); }
  // Stops post_to_main from taking tasks, as after the loop ended.
  void close_main_loop() { main_open_ = false; }
  // The loop ends as after Quit or the last window's close: the status is recorded,
  // post_to_main takes no more tasks, then every plug-in's on_exit runs.
  void end_loop(int status);
  // How often relaunch() was called, and whether the exit it asked for has reached the main
  // loop (at once on the main thread, through a posted task from a worker).
  int relaunch_requests() const { return relaunch_requests_.load(); }
  bool relaunched() const { return relaunched_; }
  void set_executable_path(std::filesystem::path p) { executable_ = std::move(p); }

  // The notices a window shows now, oldest first (App::show_notice).
  std::vector<Notice> notices(std::string_view label) const;
  // The user presses the button of the window's notice: the bar closes, then its action runs.
  // Fails when no shown notice has that id and button.
  Result<void> press_notice(std::string_view label, std::string_view id, std::string_view button);
  // The fake's clock for run_after: moves it on and runs, in order, every task whose delay
  // has passed (tasks they add with no delay as well). Returns how many ran.
  int advance_time(std::chrono::milliseconds by);
  // The delays of the tasks waiting, from the fake's now.
  std::vector<std::chrono::milliseconds> waiting_delays() const;

  // App
  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<void> set_menu(const Menu& menu) override;
  void exit(int status) override { exit_status_ = status; }
  // From a worker the calling thread parks until the fake is destroyed, then returns (the real
  // backend never returns it), so a test can end.
  void relaunch() override;
  const std::filesystem::path& executable_path() const override { return executable_; }
  // Asks the open windows' pages in creation order; the first that keeps its window ends
  // the request without an exit.
  void request_exit(int status) override;
  Result<std::filesystem::path> app_config_dir() override { return config_dir_; }
  const AppDescription& description() const override { return description_; }
  Runtime& runtime() override { return runtime_; }
  std::vector<Monitor> monitors() override { return monitors_; }
  std::optional<Monitor> primary_monitor() override { return primary_; }
  Result<PhysicalPosition> cursor_position() override { return cursor_; }
  Result<void> show_notice(std::string_view window_label, Notice notice) override;
  void withdraw_notice(std::string_view window_label, std::string_view id) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

 private:
  class FakeRuntime final : public Runtime {
   public:
    explicit FakeRuntime(FakeApp& app) : app_(app) {}
    void spawn(std::function<void()> task) override;
    bool post_to_main(std::function<void()> task) override;

   private:
    FakeApp& app_;
  };

  void note(std::string entry) { journal_->push_back(std::move(entry)); }
  void on_main(const char* what) const;
  bool post(std::function<void()> task);

  AppDescription description_;
  Registrations registrations_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  FakeRuntime runtime_{*this};
  WindowList<FakeWindow> open_;
  std::vector<std::shared_ptr<FakeWindow>> created_;
  bool developer_extras_ = false;
  Result<std::filesystem::path> config_dir_ = tovina::fail("no configuration directory set");
  std::optional<std::string> set_menu_failure_, create_failure_;
  std::optional<Menu> menu_;
  int set_menu_calls_ = 0;
  std::shared_ptr<std::vector<std::string>> journal_ = std::make_shared<std::vector<std::string>>();
  std::optional<int> exit_status_;
  std::vector<Monitor> monitors_;
  std::optional<Monitor> primary_;
  Result<PhysicalPosition> cursor_ = PhysicalPosition{0, 0};
  std::filesystem::path executable_ = "/opt/tovina-desktop/tovina-desktop";
  std::atomic<int> relaunch_requests_{0};
  bool relaunched_ = false;
  std::map<std::string, std::vector<Notice>, std::less<>> notices_;
  std::chrono::milliseconds now_{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
  // Menu events and other posted tasks check this before touching the app.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // The main queue takes tasks from any thread; `busy_` counts spawned tasks not yet ended,
  // `parked_` those of them that wait in relaunch() for the fake to go.
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> main_queue_;
  int busy_ = 0, parked_ = 0;
  bool releasing_ = false;
  std::atomic<bool> main_open_{true};
  std::atomic<int> spawned_{0};
  // Last member: the workers end before anything they may touch goes.
  std::unique_ptr<ThreadPoolRuntime> workers_;
  friend class FakeRuntime;
};

}  // namespace tovina::webview::fake
