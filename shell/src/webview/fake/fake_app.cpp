#include "webview/fake/fake_app.h"

#include <algorithm>

#include "content/scheme.h"
#include "platform/url/url.h"
#include "webview/bridge.h"

namespace tovina::webview::fake {

// ---- FakeWindow ----

FakeWindow::FakeWindow(WindowConfig config, std::string first_url)
    : config_(std::move(config)), url_(std::move(first_url)) {
  state_.title = config_.title;
  state_.inner_size = {static_cast<std::uint32_t>(config_.width),
                       static_cast<std::uint32_t>(config_.height)};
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

Result<void> FakeWindow::check(Op op) const {
  if (closed_) return tovina::fail("the window " + config_.label + " is closed");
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

Result<void> FakeWindow::navigate(std::string_view url) {
  TOVINA_TRY(check(Op::Navigate));
  navigations_.emplace_back(url);
  url_ = std::string(url);
  if (journal_) journal_->push_back("navigate " + config_.label + " " + url_);
  return {};
}

Result<void> FakeWindow::eval(std::string_view script) {
  TOVINA_TRY(check(Op::Eval));
  scripts_.emplace_back(script);
  return {};
}

Result<void> FakeWindow::reload() {
  TOVINA_TRY(check(Op::Reload));
  ++reloads_;
  return {};
}

Result<void> FakeWindow::show() {
  TOVINA_TRY(check(Op::Show));
  requests_.push_back("show");
  state_.visible = true;
  return {};
}

Result<void> FakeWindow::hide() {
  TOVINA_TRY(check(Op::Hide));
  requests_.push_back("hide");
  state_.visible = false;
  state_.focused = false;
  return {};
}

Result<void> FakeWindow::set_focus() {
  TOVINA_TRY(check(Op::Focus));
  requests_.push_back("focus");
  state_.focused = true;
  return {};
}

Result<WindowState> FakeWindow::state() const {
  TOVINA_TRY(check(Op::State));
  return state_;
}

Result<std::optional<Monitor>> FakeWindow::current_monitor() const {
  TOVINA_TRY(check(Op::State));
  return monitor_;
}

Result<void> FakeWindow::toggle_maximize() {
  TOVINA_TRY(check(Op::State));
  requests_.push_back("toggle_maximize");
  state_.maximized = !state_.maximized;
  return {};
}

Result<void> FakeWindow::toggle_devtools() {
  TOVINA_TRY(check(Op::State));
  requests_.push_back("toggle_devtools");
  devtools_open_ = !devtools_open_;
  return {};
}

// ---- CallResult ----

bool CallResult::settled() const {
  std::lock_guard lock(state_->mutex);
  return state_->settled;
}
bool CallResult::ok() const {
  std::lock_guard lock(state_->mutex);
  return state_->ok;
}
Json CallResult::value() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}
int CallResult::deliveries() const {
  std::lock_guard lock(state_->mutex);
  return state_->deliveries;
}

// ---- FakeApp ----

std::string FakeApp::page_url(std::string_view u, const AppDescription& description) {
  if (auto absolute = url::parse(u)) return absolute->href();
  auto base = url::parse(description.dev_build ? description.dev_url
                                               : std::string(content::kBaseUrl) + "/");
  if (!base) return std::string(u);
  auto page = url::parse(u, &*base);
  return page ? page->href() : std::string(u);
}

FakeApp::FakeApp(AppDescription description, Registrations registrations)
    : description_(std::move(description)), registrations_(std::move(registrations)) {}

FakeApp::~FakeApp() {
  {
    std::lock_guard lock(queue_mutex_);
    releasing_ = true;
  }
  queue_changed_.notify_all();
  // Tasks may spawn further tasks while we wait, so join until none is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(queue_mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (auto& t : threads) t.join();
  }
}

Result<void> FakeApp::start() {
  for (auto& plugin : registrations_.plugins) {
    const auto section = description_.plugin_section(plugin->name());
    TOVINA_TRY(plugin->initialize(*this, section.value_or("")));
  }
  for (const auto& w : description_.windows) {
    if (w.create) TOVINA_TRY(create_window(w));
  }
  note("setup");
  if (registrations_.setup) TOVINA_TRY(registrations_.setup(*this));
  return {};
}

void FakeApp::end_loop(int status) {
  exit_status_ = status;
  for (auto& plugin : registrations_.plugins) plugin->on_exit(*this);
  main_open_ = false;
}

void FakeApp::relaunch() {
  ++relaunch_requests_;
  if (std::this_thread::get_id() == main_thread_) {
    exit_status_ = 0;
    relaunched_ = true;
    return;
  }
  runtime_.post_to_main([this] {
    exit_status_ = 0;
    relaunched_ = true;
  });
  std::unique_lock lock(queue_mutex_);
  queue_changed_.wait(lock, [&] { return releasing_; });
}

void FakeApp::select_menu(std::string_view id) {
  const MenuEvent event{std::string(id)};
  for (auto& listener : registrations_.menu_listeners) listener(*this, event);
}

CallResult FakeApp::call(std::string_view window_label, std::string_view document_url,
                         std::string_view command, std::variant<Json, Bytes> payload) {
  CallResult result;
  auto state = result.state_;
  Invoke invoke;
  invoke.command = std::string(command);
  invoke.payload = std::move(payload);
  invoke.window_label = std::string(window_label);
  invoke.webview_label = std::string(window_label);
  invoke.origin = origin_of(document_url, description_);
  invoke.responder = Responder([state](bool ok, Json value) {
    {
      std::lock_guard lock(state->mutex);
      ++state->deliveries;
      state->settled = true;
      state->ok = ok;
      state->value = std::move(value);
    }
    state->changed.notify_all();
  });
  route_invoke(*this, registrations_, std::move(invoke));
  return result;
}

CallResult FakeApp::call_from(std::string_view window_label, std::string_view command,
                              std::variant<Json, Bytes> payload) {
  auto w = fake_window(window_label);
  return call(window_label, w ? w->url() : std::string(), command, std::move(payload));
}

int FakeApp::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex_);
      if (!main_queue_.empty()) {
        task = std::move(main_queue_.front());
        main_queue_.pop_front();
      } else if (!worker_queue_.empty()) {
        task = std::move(worker_queue_.front());
        worker_queue_.pop_front();
      } else {
        return ran;
      }
    }
    task();
    ++ran;
  }
}

bool FakeApp::run_main_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      // A worker may settle a call without posting anything, so look at pred again often.
      const auto slice =
          std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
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
  std::lock_guard lock(app_.queue_mutex_);
  if (app_.threaded_) {
    app_.threads_.emplace_back(std::move(task));
    return;
  }
  app_.worker_queue_.push_back(std::move(task));
}

bool FakeApp::FakeRuntime::post_to_main(std::function<void()> task) {
  if (!app_.main_open_) return false;
  {
    std::lock_guard lock(app_.queue_mutex_);
    app_.main_queue_.push_back(std::move(task));
  }
  app_.queue_changed_.notify_all();
  return true;
}

void FakeApp::close_by_user(std::string_view label) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if ((*it)->label() == label) {
      (*it)->closed_ = true;
      (*it)->state_.visible = false;
      open_.erase(it);
      return;
    }
  }
}

void FakeApp::request_exit(int status) {
  for (auto& w : open_) {
    ++w->close_questions_;
    if (w->keeps_window_) return;
  }
  exit(status);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  for (auto& w : open_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

std::shared_ptr<Window> FakeApp::get_window(std::string_view label) {
  return fake_window(label);
}

std::vector<std::shared_ptr<Window>> FakeApp::windows() {
  return {open_.begin(), open_.end()};
}

Result<std::shared_ptr<Window>> FakeApp::create_window(const WindowConfig& config) {
  if (create_failure_) return tovina::fail(*create_failure_);
  if (fake_window(config.label)) {
    return tovina::fail("a window with the label " + config.label + " already exists");
  }
  auto w = std::make_shared<FakeWindow>(config, page_url(config.url, description_));
  w->journal_ = journal_;
  open_.push_back(w);
  created_.push_back(w);
  note("create " + config.label);
  return std::shared_ptr<Window>(w);
}

Result<void> FakeApp::set_menu(const Menu& menu) {
  ++set_menu_calls_;
  if (set_menu_failure_) return tovina::fail(*set_menu_failure_);
  menu_ = menu;
  note("set_menu");
  return {};
}

void FakeApp::set_monitors(std::vector<Monitor> m, std::optional<Monitor> primary) {
  monitors_ = std::move(m);
  primary_ = std::move(primary);
}

}  // namespace tovina::webview::fake
