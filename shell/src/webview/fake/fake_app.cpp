/*
 * Simulates the application shell in memory: window calls change recorded state, and failures can
 * be set per operation. Posted tasks from different threads land in one locked queue, which the
 * main thread drains through run_pending() or run_main_until(); spawned tasks go to workers and
 * are counted, so draining knows when to stop. A page call becomes an Invoke whose responder fills
 * a CallResult sharing its state with the caller. Timers stand apart from the queue, on a clock
 * moved by hand. Once main_open_ is cleared, posts are refused and late answers are kept without
 * counting as delivered.
 */
#include "webview/fake/fake_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "webview/accelerator.h"
#include "webview/app_start.h"
#include "webview/bridge.h"
#include "webview/errors.h"
#include "webview/page_address.h"
#include "webview/page_call.h"

namespace tovina::webview::fake {
namespace {

// A window touched off the main thread would be a crash or a race in the real shell.
[[noreturn]] void off_main_thread(const char* what) {
  std::fprintf(stderr, "fake webview: %s called off the main thread\n", what);
  std::abort();
}

}  // namespace

// ---- FakeWindow ----

FakeWindow::FakeWindow(WindowConfig config, std::string first_url, bool developer_tools,
                       std::thread::id main_thread)
    : config_(std::move(config)),
      url_(std::move(first_url)),
      developer_tools_(developer_tools),
      main_thread_(main_thread) {
  state_.title = config_.title;
  state_.inner_size = {static_cast<std::uint32_t>(config_.width),
                       static_cast<std::uint32_t>(config_.height)};
  // No frame is modelled, so outer size and position start equal to the inner ones.
  state_.outer_size = state_.inner_size;
  state_.inner_position = {static_cast<std::int32_t>(config_.x.value_or(0)),
                           static_cast<std::int32_t>(config_.y.value_or(0))};
  state_.outer_position = state_.inner_position;
  state_.visible = config_.visible;
  state_.focused = config_.visible && config_.focus;
  state_.maximized = config_.maximized;
  state_.fullscreen = config_.fullscreen;
  state_.decorated = config_.decorations;
  state_.resizable = config_.resizable;
  state_.maximizable = config_.maximizable;
  state_.minimizable = config_.minimizable;
  state_.closable = config_.closable;
  state_.always_on_top = config_.always_on_top;
}

// Runs before the operation changes anything, so a refused call leaves no record. The order
// matters: a wrong thread aborts even for a closed window, and being closed wins over a failure
// set by the test.
Result<void> FakeWindow::check(Op op, const char* what) const {
  if (std::this_thread::get_id() != main_thread_) off_main_thread(what);
  if (closed_) return tovina::fail(kWindowGoneText);
  if (auto it = failures_.find(op); it != failures_.end()) return tovina::fail(it->second);
  return {};
}

void FakeWindow::set_failure(Op op, std::optional<std::string> text) {
  if (text) {
    failures_[op] = *text;
  } else {
    failures_.erase(op);
  }
}

// A plain string cannot carry an error, so this bypasses check(): a closed window gives an empty
// URL, and failures set by a test have no effect.
std::string FakeWindow::url() const {
  if (std::this_thread::get_id() != main_thread_) off_main_thread("Window::url");
  return closed_ ? std::string() : url_;
}

Result<void> FakeWindow::navigate(std::string_view url) {
  TOVINA_TRY(check(Op::Navigate, "Window::navigate"));
  if (url.empty()) return tovina::fail(kEmptyUrlText);
  url_ = resolve_page(url, dev_url_);
  navigations_.push_back(url_);
  // create_window() attaches the journal after construction; a window built directly has none.
  if (journal_) journal_->push_back("navigate " + config_.label + " " + url_);
  return {};
}

Result<void> FakeWindow::eval(std::string_view script) {
  TOVINA_TRY(check(Op::Eval, "Window::eval"));
  scripts_.emplace_back(script);
  return {};
}

Result<void> FakeWindow::reload() {
  TOVINA_TRY(check(Op::Reload, "Window::reload"));
  ++reloads_;
  return {};
}

Result<void> FakeWindow::show() {
  TOVINA_TRY(check(Op::Show, "Window::show"));
  requests_.push_back("show");
  state_.visible = true;
  return {};
}

Result<void> FakeWindow::hide() {
  TOVINA_TRY(check(Op::Hide, "Window::hide"));
  requests_.push_back("hide");
  state_.visible = false;
  state_.focused = false;
  return {};
}

Result<void> FakeWindow::set_focus() {
  TOVINA_TRY(check(Op::Focus, "Window::set_focus"));
  requests_.push_back("focus");
  // Only this window's flag changes: other windows keep theirs, and a hidden window can become
  // focused.
  state_.focused = true;
  return {};
}

Result<WindowState> FakeWindow::state() const {
  TOVINA_TRY(check(Op::State, "Window::state"));
  return state_;
}

Result<std::optional<Monitor>> FakeWindow::current_monitor() const {
  TOVINA_TRY(check(Op::State, "Window::current_monitor"));
  return monitor_;
}

Result<void> FakeWindow::toggle_maximize() {
  // Shares Op::State, so a failure set for it also fails state(), current_monitor() and
  // toggle_devtools().
  TOVINA_TRY(check(Op::State, "Window::toggle_maximize"));
  requests_.push_back("toggle_maximize");
  state_.maximized = !state_.maximized;
  return {};
}

Result<void> FakeWindow::toggle_devtools() {
  TOVINA_TRY(check(Op::State, "Window::toggle_devtools"));
  if (!developer_tools_) return tovina::fail(kDevtoolsOffText);
  requests_.push_back("toggle_devtools");
  devtools_open_ = !devtools_open_;
  return {};
}

// ---- CallResult ----

bool CallResult::settled() const {
  std::lock_guard lock(state_->mutex);
  return state_->settled;
}
// False both before an answer and after a rejection; settled() tells the two apart.
bool CallResult::ok() const {
  std::lock_guard lock(state_->mutex);
  return state_->ok;
}
Json CallResult::value() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}
bool CallResult::delivered() const {
  std::lock_guard lock(state_->mutex);
  return state_->deliveries > 0;
}
int CallResult::deliveries() const {
  std::lock_guard lock(state_->mutex);
  return state_->deliveries;
}
// Stays a default id, which matches no running thread, until an answer is delivered.
std::thread::id CallResult::delivered_on() const {
  std::lock_guard lock(state_->mutex);
  return state_->thread;
}

// ---- FakeApp ----

FakeApp::FakeApp(AppDescription description, Registrations registrations)
    : description_(std::move(description)),
      registrations_(std::move(registrations)),
      workers_(std::make_unique<ThreadPoolRuntime>(
          kWorkerThreads, [this](std::function<void()> task) { return post(std::move(task)); })) {}

// Parked tasks are released first, because ending the pool waits for them: a worker still parked
// in relaunch() would never finish.
FakeApp::~FakeApp() {
  {
    std::lock_guard lock(queue_mutex_);
    releasing_ = true;
  }
  queue_changed_.notify_all();
  // Every spawned task runs to its end (a parked one returns now), before anything goes.
  workers_.reset();
  alive_.reset();
  // Tasks never run may hold a page call's last responder, whose end posts again: refused now.
  main_open_ = false;
  for (;;) {
    // Each batch is swapped out and destroyed after the lock is released, since destroying a task
    // can run code that reaches the queue again. The loop ends when a pass finds nothing.
    std::deque<std::function<void()>> left;
    {
      std::lock_guard lock(queue_mutex_);
      left.swap(main_queue_);
    }
    if (left.empty()) return;
  }
}

void FakeApp::on_main(const char* what) const {
  if (std::this_thread::get_id() != main_thread_) off_main_thread(what);
}

bool FakeApp::post(std::function<void()> task) {
  if (!main_open_) return false;
  {
    std::lock_guard lock(queue_mutex_);
    main_queue_.push_back(std::move(task));
  }
  // Waiters with different conditions share this variable, the main thread and parked workers, so
  // all are woken: a single wake could go to a parked worker, which would just sleep again.
  queue_changed_.notify_all();
  return true;
}

Result<void> FakeApp::start() {
  // A plug-in's failure returns here, before a window opens or the setup hook runs.
  TOVINA_TRY(initialize_plugins(*this, registrations_.plugins, description_));
  return open_windows_and_set_up(*this, description_.windows, [this](App& app) -> Result<void> {
    // Noted even when no hook is registered.
    note("setup");
    if (registrations_.setup) return registrations_.setup(app);
    return {};
  });
}

void FakeApp::end_loop(int status) {
  exit_status_ = status;
  // In the backend's order: the loop takes no more tasks before the plug-ins hear of the end.
  main_open_ = false;
  for (auto& plugin : registrations_.plugins) plugin->on_exit(*this);
}

void FakeApp::relaunch() {
  ++relaunch_requests_;
  if (std::this_thread::get_id() == main_thread_) {
    exit_status_ = 0;
    relaunched_ = true;
    return;
  }
  // exit_status_ and relaunched_ have no lock, so a worker leaves writing them to the main thread.
  runtime_.post_to_main([this] {
    exit_status_ = 0;
    relaunched_ = true;
  });
  std::unique_lock lock(queue_mutex_);
  // Lets run_pending() finish although this task has not ended: with one spawned task, busy_ is 1
  // and parked_ becomes 1, so they match. The notify makes a waiting main thread compare them
  // again.
  ++parked_;
  queue_changed_.notify_all();
  queue_changed_.wait(lock, [&] { return releasing_; });
  --parked_;
}

void FakeApp::select_menu(std::string_view id) {
  on_main("select_menu");
  post_menu_event(*this, alive_, registrations_.menu_listeners, std::string(id));
}

CallResult FakeApp::call(std::string_view window_label, std::string_view document_url,
                         std::string_view command, std::variant<Json, Bytes> payload) {
  on_main("a page call");
  CallResult result;
  Invoke invoke = page_invoke(std::string(command), std::move(payload), std::string(window_label),
                              document_url, description_);
  // The lambdas hold the shared state rather than the CallResult, so an answer may arrive after
  // the caller has dropped its copy.
  auto state = result.state_;
  MainThread main{[this] { return std::this_thread::get_id() == main_thread_; },
                  [this, state](std::function<void()> task) {
                    if (main_open_) return post(std::move(task));
                    // The loop has ended: no page sees the answer, but a test may.
                    state->lost.store(true);
                    // Runs on the calling thread. The lost flag must be set before this, because
                    // the delivery below reads it to decide whether to count itself.
                    task();
                    return false;
                  }};
  invoke.responder = page_responder(std::move(main), [state](bool ok, const std::string& json) {
    std::lock_guard lock(state->mutex);
    state->settled = true;
    state->ok = ok;
    // Parsed with exceptions off: malformed text gives a discarded value instead of throwing.
    state->value = Json::parse(json, nullptr, false);
    if (state->lost.load()) return;
    // A count rather than a flag, so a second answer to the same call shows up as 2.
    ++state->deliveries;
    state->thread = std::this_thread::get_id();
  });
  route_invoke(*this, registrations_, std::move(invoke));
  return result;
}

CallResult FakeApp::call_from(std::string_view window_label, std::string_view command,
                              std::variant<Json, Bytes> payload) {
  auto w = fake_window(window_label);
  // A label with no open window gives an empty document URL, and the call is still routed.
  return call(window_label, w ? w->url() : std::string(), command, std::move(payload));
}

Result<void> FakeApp::show_notice(std::string_view window_label, Notice notice) {
  on_main("show_notice");
  if (!open_.find(window_label)) return tovina::fail(kWindowGoneText);
  auto& shown = notices_[std::string(window_label)];
  // A notice with the same id is replaced and moves to the end: showing a, b, then a again leaves
  // b, a.
  std::erase_if(shown, [&](const Notice& n) { return n.id == notice.id; });
  shown.push_back(std::move(notice));
  return {};
}

void FakeApp::withdraw_notice(std::string_view window_label, std::string_view id) {
  on_main("withdraw_notice");
  if (auto it = notices_.find(window_label); it != notices_.end()) {
    std::erase_if(it->second, [&](const Notice& n) { return n.id == id; });
  }
}

std::vector<Notice> FakeApp::notices(std::string_view label) const {
  auto it = notices_.find(label);
  return it == notices_.end() ? std::vector<Notice>() : it->second;
}

Result<void> FakeApp::press_notice(std::string_view label, std::string_view id,
                                   std::string_view button) {
  on_main("press_notice");
  auto it = notices_.find(label);
  if (it == notices_.end()) return tovina::fail("the window shows no notice");
  auto notice = std::find_if(it->second.begin(), it->second.end(),
                             [&](const Notice& n) { return n.id == id; });
  if (notice == it->second.end()) return tovina::fail("the window shows no such notice");
  auto action = std::find_if(notice->actions.begin(), notice->actions.end(),
                             [&](const NoticeAction& a) { return a.label == button; });
  if (action == notice->actions.end()) return tovina::fail("the notice has no such button");
  // Taken out before the erase, which destroys the notice and its actions. It runs last because it
  // may show or withdraw notices itself, which could invalidate the iterators.
  std::function<void()> run = std::move(action->run);
  it->second.erase(notice);
  if (run) run();
  return {};
}

void FakeApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  on_main("run_after");
  // A negative delay counts as zero. The multimap keeps tasks with equal due times in the order
  // they were added.
  timers_.emplace(now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
}

int FakeApp::advance_time(std::chrono::milliseconds by) {
  on_main("advance_time");
  const auto until = now_ + by;
  int ran = 0;
  while (!timers_.empty() && timers_.begin()->first <= until) {
    // Removed before it runs, so the task can add timers. The clock stands at its due time
    // meanwhile: advancing from 0 by 100, a task due at 30 that asks for a delay of 50 lands at 80
    // and runs in this call, while a delay of 90 lands at 120 and waits with 20 left.
    auto node = timers_.extract(timers_.begin());
    now_ = std::max(now_, node.key());
    // Looked at for each task, since one of them may end the loop; due tasks after that are
    // dropped and not counted.
    if (main_open_) {
      node.mapped()();
      ++ran;
    }
  }
  now_ = until;
  return ran;
}

std::vector<std::chrono::milliseconds> FakeApp::waiting_delays() const {
  std::vector<std::chrono::milliseconds> delays;
  for (const auto& [due, task] : timers_) delays.push_back(due - now_);
  return delays;
}

int FakeApp::run_pending() {
  on_main("run_pending");
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      // An empty queue is not enough to stop, as a running task may still post. Queue and counts
      // are read under one lock, so what a task posted before it ended is found before returning.
      queue_changed_.wait(lock, [&] { return !main_queue_.empty() || busy_ == parked_; });
      if (main_queue_.empty()) return ran;
      task = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    // Runs without the lock, since the task may post or spawn, and both take queue_mutex_.
    task();
    ++ran;
  }
}

bool FakeApp::run_main_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  on_main("run_main_until");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      // pred may also turn on what a worker does without posting, so look at it again often.
      const auto slice =
          std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
      // With a 12 ms timeout and no tasks, pred is looked at again after about 5, 10 and 12 ms,
      // the last time at the deadline itself.
      if (!queue_changed_.wait_until(lock, slice, [&] { return !main_queue_.empty(); })) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        continue;
      }
      task = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    task();
  }
}

void FakeApp::FakeRuntime::spawn(std::function<void()> task) {
  ++app_.spawned_;
  {
    std::lock_guard lock(app_.queue_mutex_);
    // Counted before the pool gets the task, so a run_pending() right after spawn() cannot find
    // the counts equal and return early.
    ++app_.busy_;
  }
  app_.workers_->spawn([app = &app_, task = std::move(task)] {
    task();
    {
      std::lock_guard lock(app->queue_mutex_);
      --app->busy_;
    }
    // run_pending() may be waiting for just this task to end, with no post to wake it.
    app->queue_changed_.notify_all();
  });
}

bool FakeApp::FakeRuntime::post_to_main(std::function<void()> task) {
  return app_.post(std::move(task));
}

void FakeApp::close_by_user(std::string_view label) {
  on_main("close_by_user");
  auto closed = open_.remove(label);
  if (!closed) return;
  // created_ and callers may still hold the window, so the mark is what makes check() refuse later
  // calls.
  closed->closed_ = true;
  closed->state_.visible = false;
  // Judged on the windows left after the removal. exit is the class's own method: it records the
  // status and leaves the main queue open.
  if (ends_after_user_close(open_.handles())) exit(0);
}

void FakeApp::request_exit(int status) {
  on_main("App::request_exit");
  // With three windows of which the second keeps its own, the first two are asked once, the third
  // is not, and no status is recorded.
  for (auto& w : open_.all()) {
    ++w->close_questions_;
    if (w->keeps_window_) return;
  }
  exit(status);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  on_main("App::get_window");
  return open_.find(label);
}

std::shared_ptr<Window> FakeApp::get_window(std::string_view label) {
  return fake_window(label);
}

std::vector<std::shared_ptr<Window>> FakeApp::windows() {
  on_main("App::windows");
  return open_.handles();
}

Result<std::shared_ptr<Window>> FakeApp::create_window(const WindowConfig& config) {
  on_main("App::create_window");
  if (create_failure_) return tovina::fail(*create_failure_);
  TOVINA_TRY(open_.check_new(config.label));
  // Empty outside a development build, whatever the description holds. The window gets the same
  // value, so later navigations resolve as its first page did.
  const std::string dev_url = description_.dev_build ? description_.dev_url : "";
  auto w = std::make_shared<FakeWindow>(
      config, resolve_page(config.url, dev_url),
      developer_tools_enabled(developer_extras_, description_.dev_build, config), main_thread_);
  w->dev_url_ = dev_url;
  // One journal for the application and its windows keeps their steps in a single order, and
  // shared ownership keeps it alive for a window that outlives the application.
  w->journal_ = journal_;
  open_.add(w);
  created_.push_back(w);
  note("create " + config.label);
  return std::shared_ptr<Window>(w);
}

Result<void> FakeApp::set_menu(const Menu& menu) {
  on_main("App::set_menu");
  // Counts refused attempts too, while menu_ changes only after both checks pass, so a refused
  // menu leaves the previous one in place.
  ++set_menu_calls_;
  if (set_menu_failure_) return tovina::fail(*set_menu_failure_);
  TOVINA_TRY(check_accelerators(menu));
  menu_ = menu;
  note("set_menu");
  return {};
}

void FakeApp::set_monitors(std::vector<Monitor> m, std::optional<Monitor> primary) {
  // Windows are unaffected: current_monitor() answers from the value given to set_monitor().
  monitors_ = std::move(m);
  primary_ = std::move(primary);
}

}  // namespace tovina::webview::fake
