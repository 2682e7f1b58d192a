#include "webview/gtk/gtk_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/private_files.h"
#include "common/guard.h"
#include "platform/user_folders/user_folders.h"
#include "webview/app_start.h"
#include "webview/errors.h"
#include "webview/gtk/bridge_host.h"
#include "webview/gtk/display.h"
#include "webview/gtk/download_manager.h"
#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/gtk_menu.h"
#include "webview/gtk/gtk_window.h"
#include "webview/gtk/main_thread_queue.h"
#include "webview/gtk/scheme_handler.h"
#include "webview/gtk/single_instance_watch.h"
#include "webview/gtk/site_permissions_bar.h"
#include "webview/gtk/spelling.h"
#include "webview/gtk/web_context.h"
#include "webview/gtk/website_data.h"
#include "webview/page_address.h"
#include "webview/runtime.h"
#include "webview/window_rules.h"

namespace tovina::webview::gtk {
namespace {

// How long a relaunch waits for the pages to take in the answers already sent to them.
constexpr guint kFlushTimeoutMs = 2000;
// Then the windows stay this long, so the user can read what the page says (an update's
// "the app is relaunching") before they close.
constexpr guint kRelaunchNoticeMs = 1000;

class ShellApp final : public App, public RunningApp, public WindowHost {
 public:
  ShellApp(Registrations registrations, AppDescription description, BuildOptions options)
      : registrations_(std::move(registrations)),
        description_(std::move(description)),
        options_(std::move(options)) {}
  ~ShellApp() override;

  Result<void> init();

  // App
  std::shared_ptr<Window> get_window(std::string_view label) override {
    return windows_.find(label);
  }
  std::vector<std::shared_ptr<Window>> windows() override { return windows_.handles(); }
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<void> set_menu(const Menu& menu) override;
  void exit(int status) override;
  void relaunch() override;
  const std::filesystem::path& executable_path() const override { return options_.executable; }
  void request_exit(int status) override;
  Result<std::filesystem::path> app_config_dir() override {
    return TOVINA_TRY(user_folders::config()) / description_.identifier;
  }
  const AppDescription& description() const override { return description_; }
  Runtime& runtime() override { return *runtime_; }
  std::vector<Monitor> monitors() override { return display_monitors(); }
  std::optional<Monitor> primary_monitor() override { return display_primary_monitor(); }
  Result<PhysicalPosition> cursor_position() override { return display_cursor_position(); }
  Result<void> show_notice(std::string_view window_label, Notice notice) override {
    auto window = windows_.find(window_label);
    if (!window || !window->alive()) return fail(kWindowGoneText);
    return window->show_notice(std::move(notice));
  }
  void withdraw_notice(std::string_view window_label, std::string_view id) override {
    if (auto window = windows_.find(window_label)) window->withdraw_notice(std::string(id));
  }
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // RunningApp
  int run(RunEventHandler handler) override;
  App& app() override { return *this; }
  bool relaunch_requested() const override { return relaunch_requested_.load(); }

  // WindowHost
  void window_destroyed(const std::string& label) override;
  bool page_message(const std::string& label, WebKitUserMessage* message) override {
    return bridge_ != nullptr && bridge_->receive(label, message);
  }
  void menu_selected(const std::string& id) override;
  std::optional<std::string> server_address() override {
    if (!registrations_.services.server_address) return std::nullopt;
    return registrations_.services.server_address(*this);
  }
  void open_settings() override {
    if (registrations_.services.open_settings) registrations_.services.open_settings(*this);
  }
  std::string resolve_page(std::string_view url) const override {
    return webview::resolve_page(url, description_.dev_build ? description_.dev_url : "");
  }

 private:
  void start();
  void exit_after_flush();
  void close_everything();
  void ask_next_window(std::vector<std::weak_ptr<ShellWindow>> left);
  bool raise_for_launch(const std::string& startup_id);

  Registrations registrations_;
  AppDescription description_;
  BuildOptions options_;
  std::shared_ptr<MainThreadQueue> main_queue_ = std::make_shared<MainThreadQueue>();
  std::unique_ptr<ThreadPoolRuntime> runtime_ = std::make_unique<ThreadPoolRuntime>(
      kWorkerThreads,
      [queue = main_queue_](std::function<void()> task) { return queue->post(std::move(task)); });
  // Tasks posted to the main loop check this before touching the app.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<SchemeHandler> scheme_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<DownloadManager> downloads_;
  std::unique_ptr<BridgeHost> bridge_;
  GMainLoop* loop_ = nullptr;
  MenuModel menu_;
  WindowList<ShellWindow> windows_;
  RunEventHandler handler_;
  int exit_status_ = 0;
  std::optional<int> exit_asked_;  // a request_exit waiting for the pages' answers
  WebsiteDataPaths website_data_;
  std::unique_ptr<InstanceWatch> instance_watch_;
  bool quitting_ = false;
  bool flushing_ = false;
  bool tearing_down_ = false;
  std::atomic<bool> relaunch_requested_{false};
  const std::thread::id main_thread_ = std::this_thread::get_id();
};

// A relaunch's wait for its pages (exit_after_flush).
struct Flush {
  ShellApp* app;
  std::weak_ptr<int> alive;
  std::size_t waiting = 0;
  bool done = false;
  void finish();
};

gboolean exit_after_notice(gpointer data) {
  auto* flush = static_cast<Flush*>(data);
  if (flush->alive.lock()) flush->app->request_exit(0);
  return G_SOURCE_REMOVE;
}

gboolean flush_timed_out(gpointer data) {
  (*static_cast<std::shared_ptr<Flush>*>(data))->finish();
  return G_SOURCE_REMOVE;
}

void Flush::finish() {
  if (done) return;
  done = true;
  if (!alive.lock()) return;
  g_timeout_add_full(G_PRIORITY_DEFAULT, kRelaunchNoticeMs,
                     guarded<"closing the windows for a relaunch", exit_after_notice>,
                     new Flush{app, alive},
                     [](gpointer data) { delete static_cast<Flush*>(data); });
}

ShellApp::~ShellApp() {
  close_everything();
}

void ShellApp::close_everything() {
  tearing_down_ = true;
  if (instance_watch_) instance_watch_->release();
  main_queue_->close();
  alive_.reset();
  auto windows = windows_.take_all();
  for (auto& w : windows) w->destroy();
  windows.clear();
  bridge_.reset();
  runtime_->shutdown();
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  loop_ = nullptr;
}

Result<void> ShellApp::init() {
  // The package name is the X11 WM_CLASS (name and class alike) and the Wayland application id,
  // by which desktops put the windows under the launcher's icon (its StartupWMClass and file
  // name), whatever name the executable was started by. The name goes in before the display
  // opens; GTK's start-up sets the class from it, so the class goes in after.
  const std::string& program = description_.package_name;
  if (!program.empty()) g_set_prgname(program.c_str());
  // No display is a build failure, not a crash inside GTK.
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialize GTK: cannot open display");
  if (!program.empty()) gdk_set_program_class(program.c_str());

  website_data_ = TOVINA_TRY(website_data_paths(description_.identifier));
  // Before WebKit starts any process: what they and this one make is private from the start,
  // so neither start nor exit has to walk the data and cache trees to narrow it.
  make_new_files_private();
  scheme_ = std::make_unique<SchemeHandler>(description_.assets, *runtime_, main_queue_);
  web_context_ = make_web_context(website_data_, *scheme_);
  downloads_ = std::make_unique<DownloadManager>(web_context_.get());
  enable_spell_checking_when_idle(web_context_.get());
  grant_server_notifications(web_context_.get(), [this] { return server_address(); });
  bridge_ = std::make_unique<BridgeHost>(*this, registrations_, description_, main_queue_);

  // Plug-ins first: their scripts go to the extension, which every web process starts with.
  TOVINA_TRY(initialize_plugins(*this, registrations_.plugins, description_));
  std::vector<std::string> scripts = description_.injected_scripts;
  for (auto& plugin : registrations_.plugins) {
    if (std::string s = plugin->init_script(); !s.empty()) scripts.push_back(std::move(s));
  }
  set_extension(web_context_.get(), options_.extension_dir, scripts);

  if (!description_.default_icon.rgba.empty() &&
      description_.default_icon.rgba.size() ==
          std::size_t{description_.default_icon.width} * description_.default_icon.height * 4) {
    const Icon& icon = description_.default_icon;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf.get());
  }

  menu_ = default_menu();
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (options_.instance) {
    instance_watch_ = std::make_unique<InstanceWatch>(
        options_.instance, [this](const std::string& id) { return raise_for_launch(id); });
  }
  return {};
}

Result<std::shared_ptr<Window>> ShellApp::create_window(const WindowConfig& config) {
  TOVINA_TRY(windows_.check_new(config.label));
  auto window = std::make_shared<ShellWindow>(*this, config);
  windows_.add(window);
  window->open(web_context_.get(), resolve_page(config.url),
               developer_tools_enabled(options_.developer_extras, description_.dev_build, config),
               menu_);
  return std::shared_ptr<Window>(window);
}

Result<void> ShellApp::set_menu(const Menu& menu) {
  menu_ = TOVINA_TRY(model_of(menu));
  for (auto& w : windows_.all()) w->set_menu(menu_);
  return {};
}

void ShellApp::exit(int status) {
  exit_status_ = status;
  if (quitting_) return;
  quitting_ = true;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void ShellApp::relaunch() {
  relaunch_requested_.store(true);
  if (std::this_thread::get_id() == main_thread_) {
    request_exit(0);
    return;
  }
  // Counted as parked before the exit is posted: the loop may end, and the workers be
  // stopped, before this thread comes back from posting.
  runtime_->mark_parked();
  // The queue runs tasks in posting order, so every answer this worker handed to a responder
  // before this call is sent to its page before the exit task runs. When the loop has ended
  // already the post is refused; the process entry relaunches after run() all the same.
  main_queue_->post([alive = std::weak_ptr<int>(alive_), this] {
    if (alive.lock()) exit_after_flush();
  });
  ThreadPoolRuntime::park();
}

// The answers are on their way to the web processes; each page is asked to run a timer of
// its own, which it can only do after it has handled the messages that came before, so its
// promise reactions (the status line an update writes) have run before the windows close.
// A page that does not answer in time does not hold the relaunch back. Then the pages are
// asked as for Quit: unsaved work is never dropped without the question. A user who stays
// keeps the shell running with the relaunch still recorded, so the next exit the pages allow
// starts the new version.
void ShellApp::exit_after_flush() {
  if (quitting_ || flushing_) return;
  flushing_ = true;
  auto state = std::make_shared<Flush>(Flush{this, alive_});
  std::vector<std::shared_ptr<ShellWindow>> live;
  for (auto& w : windows_.all()) {
    if (w->alive()) live.push_back(w);
  }
  state->waiting = live.size();
  if (live.empty()) {
    state->finish();
    return;
  }
  auto* timer_state = new std::shared_ptr<Flush>(state);
  g_timeout_add_full(G_PRIORITY_DEFAULT, kFlushTimeoutMs,
                     guarded<"waiting for the pages before a relaunch", flush_timed_out>,
                     timer_state,
                     [](gpointer data) { delete static_cast<std::shared_ptr<Flush>*>(data); });
  for (auto& w : live) {
    w->flush([state] {
      if (state->waiting == 0) return;
      --state->waiting;
      if (state->waiting == 0) state->finish();
    });
  }
}

struct Delayed {
  std::weak_ptr<int> alive;
  std::function<void()> task;
};

gboolean run_delayed(gpointer data) {
  auto* delayed = static_cast<Delayed*>(data);
  if (delayed->alive.lock() && delayed->task) std::exchange(delayed->task, nullptr)();
  return G_SOURCE_REMOVE;
}

void ShellApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  const auto ms =
      static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, guarded<"a delayed task", run_delayed>,
                     new Delayed{alive_, std::move(task)},
                     [](gpointer data) { delete static_cast<Delayed*>(data); });
}

// A later launch of the shell: the first window of the definition that is still there comes
// to the front (the main window), else any visible one.
bool ShellApp::raise_for_launch(const std::string& startup_id) {
  if (quitting_) return false;
  std::shared_ptr<ShellWindow> target;
  for (const WindowConfig& config : description_.windows) {
    if (auto w = windows_.find(config.label); w && w->alive()) {
      target = w;
      break;
    }
  }
  for (auto it = windows_.all().begin(); !target && it != windows_.all().end(); ++it) {
    if ((*it)->is_visible()) target = *it;
  }
  if (!target) return true;  // a shell that shows nothing is still this user's shell
  present_for_launch(GTK_WINDOW(target->widget()), startup_id);
  return true;
}

void ShellApp::request_exit(int status) {
  if (quitting_) return;
  const bool joining = exit_asked_.has_value();
  exit_asked_ = status;
  if (joining) return;
  std::vector<std::weak_ptr<ShellWindow>> left;
  for (auto& w : windows_.all()) left.push_back(w);
  ask_next_window(std::move(left));
}

// One window at a time, so the user meets one question at a time.
void ShellApp::ask_next_window(std::vector<std::weak_ptr<ShellWindow>> left) {
  while (!left.empty() && (left.front().expired() || !left.front().lock()->alive())) {
    left.erase(left.begin());
  }
  if (left.empty()) {
    const int status = exit_asked_.value_or(0);
    exit_asked_.reset();
    exit(status);
    return;
  }
  std::shared_ptr<ShellWindow> window = left.front().lock();
  left.erase(left.begin());
  window->ask_to_close([this, alive = std::weak_ptr<int>(alive_), left](bool lets_go) {
    if (!alive.lock()) return;
    if (!lets_go) {
      exit_asked_.reset();
      return;
    }
    // The answer comes from inside WebKit's signal: go on from the loop.
    runtime_->post_to_main([this, alive, left] {
      if (alive.lock() && exit_asked_) ask_next_window(left);
    });
  });
}

void ShellApp::window_destroyed(const std::string& label) {
  if (bridge_ != nullptr) bridge_->forget(label);
  if (!windows_.remove(label) || tearing_down_) return;
  if (!ends_after_user_close(windows_.handles())) return;
  if (handler_) handler_(*this, RunEvent::ExitRequested);
  exit(0);
}

void ShellApp::menu_selected(const std::string& id) {
  post_menu_event(*this, alive_, registrations_.menu_listeners, id);
}

void ShellApp::start() {
  if (handler_) handler_(*this, RunEvent::Ready);
  if (auto started = open_windows_and_set_up(*this, description_.windows, registrations_.setup);
      !started) {
    std::fprintf(stderr, "%s%s\n", kSetupFailedText, started.error().c_str());
    exit(1);
  }
}

int ShellApp::run(RunEventHandler handler) {
  handler_ = std::move(handler);
  runtime_->post_to_main([alive = std::weak_ptr<int>(alive_), this] {
    if (alive.lock() && !quitting_) start();
  });
  if (!quitting_) g_main_loop_run(loop_);
  // Before anything else of the way out: a relaunched process must find the claim free.
  if (instance_watch_) instance_watch_->release();
  main_queue_->close();
  // A plug-in's worker may be waiting on the network: told first, it is ending while the
  // windows close.
  for (auto& plugin : registrations_.plugins) plugin->on_exit(*this);
  if (handler_) handler_(*this, RunEvent::Exit);
  close_everything();
  return exit_status_;
}

}  // namespace

Result<std::unique_ptr<RunningApp>> build(Registrations registrations, AppDescription description,
                                          BuildOptions options) {
  auto app = std::make_unique<ShellApp>(std::move(registrations), std::move(description),
                                        std::move(options));
  TOVINA_TRY(app->init());
  return std::unique_ptr<RunningApp>(std::move(app));
}

}  // namespace tovina::webview::gtk
