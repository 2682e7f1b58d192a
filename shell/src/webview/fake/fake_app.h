// An in-process webview layer for rule-level tests: windows, menus, page calls and the
// runtime are plain objects that record what the application asks of them.
//
// Threads: everything runs on the test's thread, except in threaded mode, where spawned
// tasks run on their own threads and post_to_main queues for run_main_until(). The answer of
// a page call is recorded under a lock, so it may come from any thread.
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

#include "webview/webview.h"

namespace tovina::webview::fake {

class FakeApp;

// The operations of a window whose failure a test can ask for.
enum class Op { Navigate, Eval, Reload, Show, Hide, Focus, State };

class FakeWindow final : public Window {
 public:
  FakeWindow(WindowConfig config, std::string first_url);

  std::string label() const override { return config_.label; }
  Result<void> navigate(std::string_view url) override;
  Result<void> eval(std::string_view script) override;
  Result<void> reload() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<WindowState> state() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  std::string url() const override { return url_; }
  Result<void> toggle_maximize() override;
  Result<void> toggle_devtools() override;

  // Makes every later call of the operation fail with the text (nullopt: succeed again).
  void set_failure(Op op, std::optional<std::string> text);

  const WindowConfig& config() const { return config_; }
  // Every URL navigated to, in order (the first page is not among them).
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
  Result<void> check(Op op) const;

  WindowConfig config_;
  std::string url_;
  WindowState state_;
  std::optional<Monitor> monitor_;
  std::map<Op, std::string> failures_;
  std::vector<std::string> navigations_, scripts_, requests_;
  int reloads_ = 0;
  bool closed_ = false;
  bool devtools_open_ = false;
  bool keeps_window_ = false;
  int close_questions_ = 0;
  std::shared_ptr<std::vector<std::string>> journal_;
};

// The answer of one page call; filled in when the call is settled, from any thread.
class CallResult {
 public:
  bool settled() const;
  bool ok() const;
  Json value() const;
  // How many times the responder's sink ran (a correct layer: at most once).
  int deliveries() const;

 private:
  friend class FakeApp;
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool settled = false, ok = false;
    Json value;
    int deliveries = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeApp final : public App {
 public:
  // First page URL of a window definition whose url is a page inside the application.
  static std::string page_url(std::string_view url, const AppDescription& description);

  FakeApp(AppDescription description, Registrations registrations);
  ~FakeApp() override;

  // What the backend does while building and when the loop is ready: initialize every
  // plug-in with its manifest section (a failure is the build's failure), create every
  // window whose definition says create, then run the setup hook (its failure is returned).
  Result<void> start();

  // A menu selection, delivered to every menu listener.
  void select_menu(std::string_view id);

  // A page call from the window's web view whose document is document_url: origin worked out
  // by the bridge, then routed through the permission check.
  CallResult call(std::string_view window_label, std::string_view document_url,
                  std::string_view command, std::variant<Json, Bytes> payload = Json::object());
  // The same, from a window's current URL.
  CallResult call_from(std::string_view window_label, std::string_view command,
                       std::variant<Json, Bytes> payload = Json::object());

  // Deterministic mode (the default): runs queued main-loop tasks and spawned tasks on this
  // thread until both queues are empty. Returns how many tasks ran.
  int run_pending();
  // Threaded mode: spawned tasks run each on a thread of its own, joined on destruction.
  void set_threaded(bool threaded) { threaded_ = threaded; }
  // Runs main-loop tasks as they arrive until pred() holds or the time is up.
  bool run_main_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  int spawned() const { return spawned_.load(); }

  // The user closes a window: it is gone from lookups; its handle fails from now on.
  void close_by_user(std::string_view label);
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // Every window ever created, in order, closed ones included.
  const std::vector<std::shared_ptr<FakeWindow>>& created() const { return created_; }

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
  // The loop ends as after Quit or the last window's close: the status is recorded, every
  // plug-in's on_exit runs, and post_to_main takes no more tasks.
  void end_loop(int status);
  // How often relaunch() was called, and whether the exit it asked for has reached the main
  // loop (at once on the main thread, through a posted task from a worker).
  int relaunch_requests() const { return relaunch_requests_.load(); }
  bool relaunched() const { return relaunched_; }
  void set_executable_path(std::filesystem::path p) { executable_ = std::move(p); }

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

  AppDescription description_;
  Registrations registrations_;
  FakeRuntime runtime_{*this};
  std::vector<std::shared_ptr<FakeWindow>> open_;  // in creation order
  std::vector<std::shared_ptr<FakeWindow>> created_;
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
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::atomic<int> relaunch_requests_{0};
  bool relaunched_ = false;
  bool releasing_ = false;  // guarded by queue_mutex_: parked workers may return

  // Main-loop and worker queues; the main queue takes tasks from any thread.
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> main_queue_;
  std::deque<std::function<void()>> worker_queue_;
  std::atomic<bool> main_open_{true};
  bool threaded_ = false;
  std::atomic<int> spawned_{0};
  std::vector<std::thread> threads_;  // guarded by queue_mutex_
  friend class FakeRuntime;
};

}  // namespace tovina::webview::fake
