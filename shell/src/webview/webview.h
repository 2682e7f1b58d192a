// The webview layer's interface: what the application asks of the desktop webview shell.
// Two implementations sit behind it: the GTK 3 + WebKitGTK one (webview/gtk) and an
// in-process fake for tests (webview/fake). Nothing here includes GTK or WebKit headers.
//
// Threads: every call on App and Window is made on the user-interface (main) thread, unless
// its comment says otherwise. Runtime::spawn and Runtime::post_to_main, and Responder, are
// safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "webview/types.h"

namespace tovina::content {
class AssetTable;
}

namespace tovina::webview {

using Json = nlohmann::json;

enum class Theme { Light, Dark };

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
};

// A snapshot of what a window's query commands report.
struct WindowState {
  std::string title;
  PhysicalSize inner_size, outer_size;
  PhysicalPosition inner_position, outer_position;
  double scale_factor = 1.0;
  bool visible = false, focused = false, maximized = false, minimized = false;
  bool fullscreen = false, decorated = true, resizable = true, maximizable = true;
  bool minimizable = true, closable = true, always_on_top = false, enabled = true;
  std::optional<Theme> theme;
};

// A window with one web view. Handles stay valid after the window is closed; every operation
// on a closed window then fails with a text of the layer.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<void> navigate(std::string_view url) = 0;
  // Hands the script to the web view and does not wait for it to run.
  virtual Result<void> eval(std::string_view script) = 0;
  virtual Result<void> reload() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<WindowState> state() const = 0;
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  // The URL the web view shows now.
  virtual std::string url() const = 0;
  // Maximizes a window that is not maximized, restores one that is.
  virtual Result<void> toggle_maximize() {
    return fail("maximizing is not supported by this window");
  }
  // Opens the web view's developer tools, or closes them when open.
  virtual Result<void> toggle_devtools() {
    return fail("developer tools are not supported by this window");
  }
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+P" syntax
};
struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuItem> items;
};
struct Menu {
  std::vector<Submenu> entries;
};
struct MenuEvent {
  std::string id;
};

// Settles a page's pending call exactly once; later calls are ignored. Safe from any thread:
// the implementation delivers the answer on the main thread.
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  Responder() = default;
  explicit Responder(Sink sink);
  void resolve(Json value);
  void reject(Json value);
  bool settled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using Bytes = std::vector<std::uint8_t>;

// One call of a page command, as the bridge hands it on.
struct Invoke {
  std::string command;
  std::variant<Json, Bytes> payload;  // an argument object, or a raw byte payload
  std::string window_label;           // from the receiving web view, never from the page
  std::string webview_label;
  Origin origin;  // worked out by the shell from the caller's document URL
  Responder responder;
};

class App;

// The permission check of one page call: whether it may go on to a handler. Safe from any
// thread; an empty check lets nothing through.
using AccessCheck = std::function<bool(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label, const Origin& origin)>;

// What the application tells the layer about itself: the few facts the layer acts on, filled
// by the application from its build-time context. Immutable once the app is built; readable
// from any thread.
struct AppDescription {
  std::string identifier;    // reverse-domain; names the per-user configuration folder
  std::string package_name;  // the program's name for the desktop (window class, app id)
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;  // the definitions; those marked create open at start
  // Plug-in section name → the section's JSON text, as written.
  std::vector<std::pair<std::string, std::string>> plugin_sections;
  // Scripts added to every page after the injected script interface.
  std::vector<std::string> injected_scripts;
  Icon default_icon;
  const content::AssetTable* assets = nullptr;  // served on the private scheme; lives for ever
  // In a development build pages come from dev_url, whose origin then counts as local.
  bool dev_build = false;
  std::string dev_url;
  // The development server whose documents count as local: dev_url in a development build,
  // empty otherwise (what the browser rules and content::origin_kind take).
  std::string_view dev_origin() const {
    return dev_build ? std::string_view(dev_url) : std::string_view();
  }
  // Schemes handed to the desktop's applications besides mail, phone, text and call addresses
  // (lower case, without the colon), as the build adds them.
  std::vector<std::string> desktop_schemes;
  AccessCheck access;

  // The JSON text of a plug-in section, or nullopt when there is none.
  std::optional<std::string_view> plugin_section(std::string_view name) const {
    for (const auto& [section, text] : plugin_sections) {
      if (section == name) return text;
    }
    return std::nullopt;
  }
};

// The application's command handler: returns whether it took the call. When it did not,
// the call is untouched and still unsettled.
using Dispatcher = std::function<bool(App&, Invoke&)>;
using SetupHook = std::function<Result<void>(App&)>;
using MenuListener = std::function<void(App&, const MenuEvent&)>;

enum class RunEvent { Ready, ExitRequested, Exit };
using RunEventHandler = std::function<void(App&, RunEvent)>;

// Worker threads and the hand-back to the main loop.
class Runtime {
 public:
  virtual ~Runtime() = default;
  // Runs the task on a worker thread.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs the task on the main thread, from the event loop. Returns false when the loop no
  // longer takes tasks.
  virtual bool post_to_main(std::function<void()> task) = 0;
};

// A plug-in of the shell (the update service). Its commands are named "plugin:<name>|<cmd>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called while the application is built, with the JSON text of the plug-in's manifest
  // section (empty when absent), kept as text so a key given twice can be found. A failure
  // fails the build.
  virtual Result<void> initialize(App& app, std::string_view config_json) = 0;
  // Script added to every page after the injected script interface, or empty.
  virtual std::string init_script() const = 0;
  // A call of one of its commands that passed the permission check; cmd is the part after "|".
  virtual void handle(App& app, std::string_view cmd, Invoke& call) = 0;
  // Called once the event loop has ended, however it ended, before the windows close and the
  // workers are stopped: a plug-in stops its background work here, so the process can end.
  virtual void on_exit(App&) {}
};

// A bar the shell shows above a window's page, offering buttons: what the application, not a
// page, has to tell the user (the pages' own requests have bars of the layer's making).
struct NoticeAction {
  std::string label;
  // Runs on the main thread after the bar has closed.
  std::function<void()> run;
};
struct Notice {
  // A later notice with the same id replaces this one.
  std::string id;
  std::string text;
  std::vector<NoticeAction> actions;
  // Whether the bar has its own close button (closing runs nothing).
  bool closable = false;
};

// The application handle.
class App {
 public:
  virtual ~App() = default;
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  virtual Result<void> set_menu(const Menu& menu) = 0;
  // Ends the event loop; the process exits with the status.
  virtual void exit(int status) = 0;
  // Ends the process through the normal exit path and starts it again: the executable path
  // read at start-up, with the same arguments and environment. Safe from any thread. From a
  // worker it records the relaunch, posts the exit to the main loop and parks the calling
  // thread for good (it never returns); answers handed to responders before the call reach
  // their pages before the windows close. On the main thread it records the relaunch and
  // returns to the caller. The exit asks the pages as request_exit(0) does: when the user
  // chooses to stay, the shell goes on and the relaunch stays recorded, so whichever exit
  // the pages allow next starts the process again.
  virtual void relaunch() = 0;
  // The executable's path as read at start-up. After an update has replaced the bundle,
  // /proc/self/exe names the moved-away file; this stays the installed path.
  virtual const std::filesystem::path& executable_path() const = 0;
  // The user's way out (Quit): asks the page of every window first whether it may go (its
  // "leave this page?" question), one window after the other, and exits with the status once
  // every page has let go. A page whose user chooses to stay ends the request; the shell goes
  // on. A page that does not answer (hung) is passed over. A second request while one is
  // asking joins it.
  virtual void request_exit(int status) = 0;
  // The per-user configuration folder joined with the application identifier.
  virtual Result<std::filesystem::path> app_config_dir() = 0;
  virtual const AppDescription& description() const = 0;
  virtual Runtime& runtime() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Shows the notice above the page of the window; fails when the window is not open.
  virtual Result<void> show_notice(std::string_view window_label, Notice notice) = 0;
  // Closes the window's notice with that id, if it shows one; runs none of its actions.
  virtual void withdraw_notice(std::string_view window_label, std::string_view id) = 0;
  // Runs the task on the main thread, from the event loop, once the delay has passed; never
  // after the loop has ended.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// What the shell's own pages and prompts ask of the application. Called on the main thread.
struct ShellServices {
  // The error page's "Server settings…".
  std::function<void(App&)> open_settings;
  // The configured server's address, read afresh on each call; nullopt when there is none.
  // Pages of its origin may show notifications.
  std::function<std::optional<std::string>(App&)> server_address;
};

// What the application registers with the shell, in the order it registers it.
struct Registrations {
  std::vector<std::unique_ptr<Plugin>> plugins;
  Dispatcher dispatcher;
  SetupHook setup;
  std::vector<MenuListener> menu_listeners;
  ShellServices services;
};

// Builder of the application: collects the registrations; a backend builds and runs it.
class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> p) {
    registrations_.plugins.push_back(std::move(p));
    return *this;
  }
  Builder& invoke_handler(Dispatcher d) {
    registrations_.dispatcher = std::move(d);
    return *this;
  }
  Builder& setup(SetupHook h) {
    registrations_.setup = std::move(h);
    return *this;
  }
  Builder& on_menu_event(MenuListener l) {
    registrations_.menu_listeners.push_back(std::move(l));
    return *this;
  }
  Builder& services(ShellServices s) {
    registrations_.services = std::move(s);
    return *this;
  }
  Registrations take() && { return std::move(registrations_); }

 private:
  Registrations registrations_;
};

}  // namespace tovina::webview
