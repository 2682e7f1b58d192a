#include "webview/gtk/gtk_app.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "content/asset_server.h"
#include "content/scheme.h"
#include "content/window_origin.h"
#include "webview/bridge.h"
#include "webview/extension/protocol.h"
#include "webview/gtk/accelerator.h"
#include "webview/gtk/download_manager.h"
#include "webview/gtk/download_notice.h"
#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/instance_watch.h"
#include "webview/gtk/load_error.h"
#include "webview/gtk/main_thread_queue.h"
#include "webview/gtk/navigation.h"
#include "webview/gtk/page_close.h"
#include "webview/gtk/website_data.h"
#include "webview/runtime.h"

// What a window definition becomes here. Honoured: title, url, inner size (the window's
// default size: the client area, menu bar included), minimum and maximum size (geometry
// hints), center, x/y, resizable, maximizable/minimizable/closable (window-manager functions;
// closable also refuses the close request), fullscreen, maximized, visible, focus (focus on
// map), focusable (accept focus), decorations, transparent (RGBA visual, clear web view
// background), always on top/bottom, visible on all workspaces (stick), skip taskbar (and
// pager), drag and drop (drop target removed when off), incognito (ephemeral web view data in
// the shared context, so the extension and the scheme still apply), zoom hotkeys
// (Ctrl +, Ctrl -, Ctrl 0), javascript disabled, devtools (developer extras only in debug
// and development builds; "false" turns them off there too).
// Not available in GTK 3 on X11, so without effect: shadow, content protection, hidden title,
// accept first mouse, link preview, browser accelerator keys (a Windows web view feature),
// use_https_scheme (the private scheme keeps its own name).

namespace tovina::webview::gtk {
namespace {

namespace protocol = bridge_protocol;

constexpr char kWindowGoneText[] = "failed to send message to the webview";
constexpr char kOriginKey[] = "tovina-window-origin";
// How long a relaunch waits for the pages to take in the answers already sent to them.
constexpr guint kFlushTimeoutMs = 2000;
// Then the windows stay this long, so the user can read what the page says (an update's
// "the app is relaunching") before they close.
constexpr guint kRelaunchNoticeMs = 1000;
// Runs in a world of its own, so a page cannot change what it does. The timer fires only after
// the page's own promise reactions to every earlier message have run.
constexpr char kFlushScript[] = "await new Promise((r) => setTimeout(r, 0)); return true;";
constexpr char kFlushWorld[] = "tovina-flush";

enum class NativeAction { None, Quit, CloseWindow, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct ItemModel {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;  // GTK syntax, empty for none
  NativeAction action = NativeAction::None;
};
struct SubmenuModel {
  std::string title;
  bool enabled = true;
  std::vector<ItemModel> items;
};
using MenuModel = std::vector<SubmenuModel>;

Result<MenuModel> model_of(const Menu& menu) {
  MenuModel model;
  for (const Submenu& sub : menu.entries) {
    SubmenuModel s{sub.title, sub.enabled, {}};
    for (const MenuItem& item : sub.items) {
      ItemModel m{item.id, item.text, item.enabled, {}, NativeAction::None};
      if (item.accelerator) {
        m.accelerator = TOVINA_TRY(to_gtk_accelerator(*item.accelerator));
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(m.accelerator.c_str(), &key, &mods);
        if (key == 0) return fail("invalid accelerator `" + *item.accelerator + "`");
      }
      s.items.push_back(std::move(m));
    }
    model.push_back(std::move(s));
  }
  return model;
}

// The shell's own menu, in place until the application sets its menu. Its items act by
// themselves and are not delivered to the menu listeners.
MenuModel default_menu() {
  auto item = [](const char* text, const char* accel, NativeAction action) {
    return ItemModel{"", text, true, to_gtk_accelerator(accel).value_or(""), action};
  };
  return {
      {"File",
       true,
       {item("Close Window", "CmdOrCtrl+W", NativeAction::CloseWindow),
        item("Quit", "CmdOrCtrl+Q", NativeAction::Quit)}},
      {"Edit",
       true,
       {item("Undo", "CmdOrCtrl+Z", NativeAction::Undo),
        item("Redo", "CmdOrCtrl+Shift+Z", NativeAction::Redo),
        item("Cut", "CmdOrCtrl+X", NativeAction::Cut),
        item("Copy", "CmdOrCtrl+C", NativeAction::Copy),
        item("Paste", "CmdOrCtrl+V", NativeAction::Paste),
        item("Select All", "CmdOrCtrl+A", NativeAction::SelectAll)}},
  };
}

Monitor monitor_of(GdkMonitor* m) {
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m); model != nullptr) out.name = model;
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  const int scale = gdk_monitor_get_scale_factor(m);
  out.scale_factor = scale;
  out.size = {static_cast<std::uint32_t>(std::max(0, r.width * scale)),
              static_cast<std::uint32_t>(std::max(0, r.height * scale))};
  out.position = {r.x * scale, r.y * scale};
  return out;
}

std::uint32_t physical(int logical, int scale) {
  return static_cast<std::uint32_t>(std::max(0, logical) * scale);
}

class ShellApp;

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(ShellApp& app, WindowConfig config) : app_(app), config_(std::move(config)) {}
  ~ShellWindow() override { destroy(); }
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Creates the GTK window and web view and starts loading first_url.
  void open(WebKitWebContext* web_context, const std::string& first_url, bool developer_extras,
            const MenuModel& menu);
  void set_menu(const MenuModel& menu);
  void destroy();
  // Calls done() once the page has handled every message sent to it so far (or failed to).
  void flush(std::function<void()> done);
  bool alive() const { return window_ != nullptr; }
  bool is_visible() const { return window_ != nullptr && gtk_widget_get_visible(window_); }
  GtkWidget* widget() const { return window_; }
  ShellApp& app() { return app_; }
  void run_native(NativeAction action);
  // Asks the page whether the window may go; see page_close.h.
  void ask_to_close(std::function<void(bool)> done);

  std::string label() const override { return config_.label; }
  Result<void> navigate(std::string_view url) override;
  Result<void> eval(std::string_view script) override;
  Result<void> reload() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> toggle_maximize() override;
  Result<void> toggle_devtools() override;
  Result<WindowState> state() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  std::string url() const override {
    if (view_ == nullptr) return {};
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
  }

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);

  ShellApp& app_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<GtkAccelGroup> accel_;
  std::unique_ptr<PageClose> page_close_;
  std::vector<SignalConnection> signals_;
};

// One pending page call waiting for its answer; lives on the main thread only.
using PendingReplies = std::map<std::uint64_t, GObjectPtr<WebKitUserMessage>>;

class ShellApp final : public App, public RunningApp {
 public:
  ShellApp(Registrations registrations, AppDescription description, BuildOptions options)
      : registrations_(std::move(registrations)),
        description_(std::move(description)),
        options_(std::move(options)) {}
  ~ShellApp() override;

  Result<void> init();

  // App
  std::shared_ptr<Window> get_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return nullptr;
    return it->second;
  }
  std::vector<std::shared_ptr<Window>> windows() override {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [label, w] : windows_) out.push_back(w);
    return out;
  }
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<void> set_menu(const Menu& menu) override;
  void exit(int status) override;
  void relaunch() override;
  const std::filesystem::path& executable_path() const override { return options_.executable; }
  void request_exit(int status) override;
  Result<std::filesystem::path> app_config_dir() override {
    const char* base = g_get_user_config_dir();
    if (base == nullptr || *base == '\0')
      return fail("unable to determine the configuration directory");
    return std::filesystem::path(base) / description_.identifier;
  }
  const AppDescription& description() const override { return description_; }
  Runtime& runtime() override { return *runtime_; }
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override;

  // RunningApp
  int run(RunEventHandler handler) override;
  App& app() override { return *this; }
  bool relaunch_requested() const override { return relaunch_requested_.load(); }

  // From the windows.
  void window_destroyed(const std::string& label);
  bool page_message(const std::string& label, WebKitUserMessage* message);
  void menu_selected(const std::string& id);
  void open_settings() {
    if (registrations_.services.open_settings) registrations_.services.open_settings(*this);
  }
  // Resolves a page address of a window definition or a navigation: an absolute URL as it is,
  // anything else as a page inside the application.
  std::string resolve_page(std::string_view url) const;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void serve_scheme(WebKitURISchemeRequest* request);
  void reply(std::uint64_t id, bool ok, const std::string& json);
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
      4,
      [queue = main_queue_](std::function<void()> task) { return queue->post(std::move(task)); });
  // Tasks posted to the main loop check this before touching the app.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<DownloadManager> downloads_;
  GMainLoop* loop_ = nullptr;
  MenuModel menu_;
  std::map<std::string, std::shared_ptr<ShellWindow>> windows_;
  PendingReplies pending_;
  std::uint64_t next_call_ = 1;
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

// ---- ShellWindow ----

void ShellWindow::open(WebKitWebContext* web_context, const std::string& first_url,
                       bool developer_extras, const MenuModel& menu) {
  const WindowConfig& c = config_;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, c.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(std::lround(c.width)),
                              static_cast<int>(std::lround(c.height)));
  GdkGeometry hints{};
  int mask = 0;
  if (c.min_width || c.min_height) {
    hints.min_width = static_cast<int>(std::lround(c.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(c.min_height.value_or(0)));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    hints.max_width = c.max_width ? static_cast<int>(std::lround(*c.max_width)) : G_MAXSHORT;
    hints.max_height = c.max_height ? static_cast<int>(std::lround(*c.max_height)) : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0)
    gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (c.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  } else if (c.x && c.y) {
    gtk_window_move(w, static_cast<int>(std::lround(*c.x)), static_cast<int>(std::lround(*c.y)));
  }
  gtk_window_set_resizable(w, c.resizable);
  gtk_window_set_deletable(w, c.closable);
  gtk_window_set_decorated(w, c.decorations);
  gtk_window_set_keep_above(w, c.always_on_top);
  gtk_window_set_keep_below(w, c.always_on_bottom && !c.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, c.skip_taskbar);
  gtk_window_set_accept_focus(w, c.focusable);
  gtk_window_set_focus_on_map(w, c.focus && c.focusable);
  if (c.visible_on_all_workspaces) gtk_window_stick(w);
  if (c.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, rgba);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  const bool devtools = developer_extras && c.devtools_setting.value_or("") != "false";
  webkit_settings_set_enable_developer_extras(settings, devtools);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                       settings, "is-ephemeral", static_cast<gboolean>(c.incognito),
                                       nullptr));
  g_object_unref(settings);
  page_close_ = std::make_unique<PageClose>(view_);
  // The origin the private scheme names in its responses: the first page's, fixed for good.
  g_object_set_data_full(G_OBJECT(view_), kOriginKey,
                         g_strdup(content::window_origin(first_url).c_str()), g_free);
  if (c.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (!c.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_));
  guard_navigations(view_, app_.description());
  watch_load_errors(view_, app_.description(),
                    {[this](std::string_view page) { return app_.resolve_page(page); },
                     [this] { app_.open_settings(); }});

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_box_pack_end(GTK_BOX(box_), download_notice_area_new(view_), FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  set_menu(menu);

  signals_.emplace_back(window_,
                        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this));
  signals_.emplace_back(window_,
                        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this));
  signals_.emplace_back(window_,
                        g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this));
  if (c.zoom_hotkeys_enabled) {
    signals_.emplace_back(window_,
                          g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this));
  }
  signals_.emplace_back(
      view_, g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this));
  signals_.emplace_back(view_, g_signal_connect(view_, "create", G_CALLBACK(on_create), this));

  if (c.maximized) gtk_window_maximize(w);
  if (c.fullscreen) gtk_window_fullscreen(w);
  expect_shell_navigation(view_, first_url);
  webkit_web_view_load_uri(view_, first_url.c_str());
  gtk_widget_show_all(box_);
  if (c.visible) {
    gtk_widget_show(window_);
    if (c.focus && c.focusable) gtk_window_present(w);
  }
}

void ShellWindow::set_menu(const MenuModel& menu) {
  if (window_ == nullptr) return;
  if (menu_bar_ != nullptr) {
    gtk_widget_destroy(menu_bar_);
    menu_bar_ = nullptr;
  }
  if (accel_) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accel_.get());
    accel_.reset();
  }
  accel_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_.get());

  menu_bar_ = gtk_menu_bar_new();
  for (const SubmenuModel& sub : menu) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    gtk_widget_set_sensitive(top, sub.enabled);
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), accel_.get());
    for (const ItemModel& item : sub.items) {
      // Plain labels: an item text is shown as written, "_" included.
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(entry, item.enabled);
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
        if (key != 0) {
          gtk_widget_add_accelerator(entry, "activate", accel_.get(), key, mods, GTK_ACCEL_VISIBLE);
        }
      }
      g_object_set_data_full(G_OBJECT(entry), "tovina-item-id", g_strdup(item.id.c_str()), g_free);
      g_object_set_data(G_OBJECT(entry), "tovina-item-action",
                        GINT_TO_POINTER(static_cast<int>(item.action)));
      // The items die with the window, which this object outlives: no handle needed.
      g_signal_connect(entry, "activate", G_CALLBACK(on_item_activate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar_), top);
  }
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
}

void ShellWindow::destroy() {
  if (window_ == nullptr) return;
  GtkWidget* w = window_;
  signals_.clear();
  page_close_.reset();
  window_ = nullptr;
  view_ = nullptr;
  menu_bar_ = nullptr;
  box_ = nullptr;
  accel_.reset();
  gtk_widget_destroy(w);
}

void ShellWindow::flush(std::function<void()> done) {
  if (view_ == nullptr) {
    done();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, kFlushScript, -1, nullptr, kFlushWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        g_clear_error(&error);
        try {
          (*callback)();
        } catch (...) {
        }
      },
      boxed);
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  // The app drops its handle below; keep this object alive until the handler is done.
  std::shared_ptr<ShellWindow> keep = win->shared_from_this();
  win->signals_.clear();
  win->page_close_.reset();
  win->window_ = nullptr;
  win->view_ = nullptr;
  win->menu_bar_ = nullptr;
  win->box_ = nullptr;
  win->accel_.reset();
  try {
    win->app_.window_destroyed(win->config_.label);
  } catch (...) {
  }
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  if (!win->config_.closable) return TRUE;
  // The window goes only when its page lets it (unsaved work is asked about first).
  win->ask_to_close([weak = win->weak_from_this()](bool lets_go) {
    auto w = weak.lock();
    if (!lets_go || !w) return;
    // Destroyed from the loop, not from inside the web view's own "close" signal.
    w->app().runtime().post_to_main([weak] {
      auto w = weak.lock();
      if (w && w->alive()) gtk_widget_destroy(w->widget());  // through on_destroy, as a close
    });
  });
  return TRUE;
}

void ShellWindow::ask_to_close(std::function<void(bool)> done) {
  if (page_close_ == nullptr) {
    done(true);
    return;
  }
  page_close_->ask(std::move(done));
}

void ShellWindow::on_realize(GtkWidget* widget, gpointer self) {
  const WindowConfig& c = static_cast<ShellWindow*>(self)->config_;
  if (c.maximizable && c.minimizable && c.closable) return;
  // With GDK_FUNC_ALL set, the other bits name the functions taken away.
  int functions = GDK_FUNC_ALL;
  if (!c.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!c.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (!c.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean ShellWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  if (win->view_ == nullptr || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  double zoom = webkit_web_view_get_zoom_level(win->view_);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom = std::min(zoom * 1.1, 5.0);
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      zoom = std::max(zoom / 1.1, 0.25);
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      zoom = 1.0;
      break;
    default:
      return FALSE;
  }
  webkit_web_view_set_zoom_level(win->view_, zoom);
  return TRUE;
}

gboolean ShellWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  try {
    // The label is this web view's, whatever the message says.
    return win->app_.page_message(win->config_.label, message) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// A page asks for a new window (a link with a target, window.open). The shell has no browser
// windows of its own: a web address the user clicked opens in the desktop's browser; anything
// else, and any request without a user gesture, is dropped.
GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  if (win->window_ == nullptr || !webkit_navigation_action_is_user_gesture(action)) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return nullptr;
  const char* scheme = g_uri_peek_scheme(uri);
  if (scheme == nullptr ||
      (std::strcmp(scheme, "http") != 0 && std::strcmp(scheme, "https") != 0)) {
    return nullptr;
  }
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(GTK_WINDOW(win->window_), uri, GDK_CURRENT_TIME, &error)) {
    g_clear_error(&error);  // no browser: nothing to report, as for any page's own link
  }
  return nullptr;
}

void ShellWindow::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  const auto action = static_cast<NativeAction>(
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "tovina-item-action")));
  if (action != NativeAction::None) {
    win->run_native(action);
    return;
  }
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tovina-item-id"));
  try {
    win->app_.menu_selected(id != nullptr ? id : "");
  } catch (...) {
  }
}

void ShellWindow::run_native(NativeAction action) {
  const char* command = nullptr;
  switch (action) {
    case NativeAction::None:
      return;
    case NativeAction::Quit:
      app_.request_exit(0);
      return;
    case NativeAction::CloseWindow:
      if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
      return;
    case NativeAction::Undo:
      command = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case NativeAction::Redo:
      command = WEBKIT_EDITING_COMMAND_REDO;
      break;
    case NativeAction::Cut:
      command = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case NativeAction::Copy:
      command = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case NativeAction::Paste:
      command = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case NativeAction::SelectAll:
      command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
  }
  if (view_ != nullptr && command != nullptr)
    webkit_web_view_execute_editing_command(view_, command);
}

Result<void> ShellWindow::navigate(std::string_view url) {
  if (view_ == nullptr) return fail(kWindowGoneText);
  if (url.empty()) return fail("cannot navigate to an empty URL");
  const std::string page = app_.resolve_page(url);
  expect_shell_navigation(view_, page);
  webkit_web_view_load_uri(view_, page.c_str());
  return {};
}

Result<void> ShellWindow::eval(std::string_view script) {
  if (view_ == nullptr) return fail(kWindowGoneText);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> ShellWindow::reload() {
  if (view_ == nullptr) return fail(kWindowGoneText);
  if (const char* current = webkit_web_view_get_uri(view_)) expect_shell_navigation(view_, current);
  webkit_web_view_reload(view_);
  return {};
}

Result<void> ShellWindow::show() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Result<void> ShellWindow::hide() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  gtk_widget_hide(window_);
  return {};
}

Result<void> ShellWindow::set_focus() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

Result<void> ShellWindow::toggle_maximize() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  GtkWindow* w = GTK_WINDOW(window_);
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
  return {};
}

Result<void> ShellWindow::toggle_devtools() {
  if (view_ == nullptr) return fail(kWindowGoneText);
  // The inspector exists only where developer extras were enabled when the view was made.
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_)))
    return fail("developer tools are not enabled in this build");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (webkit_web_inspector_is_attached(inspector) ||
      webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return {};
}

Result<WindowState> ShellWindow::state() const {
  if (window_ == nullptr) return fail(kWindowGoneText);
  GtkWindow* w = GTK_WINDOW(window_);
  WindowState s;
  s.title = gtk_window_get_title(w) != nullptr ? gtk_window_get_title(w) : "";
  const int scale = gtk_widget_get_scale_factor(window_);
  s.scale_factor = scale;
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  s.inner_size = {physical(width, scale), physical(height, scale)};
  s.outer_size = s.inner_size;
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  s.inner_position = s.outer_position = {x * scale, y * scale};
  GdkWindowState flags{};
  if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    s.outer_size = {physical(frame.width, scale), physical(frame.height, scale)};
    s.outer_position = {frame.x * scale, frame.y * scale};
    int ox = 0, oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    s.inner_position = {ox * scale, oy * scale};
    flags = gdk_window_get_state(gdk);
  }
  s.visible = gtk_widget_get_visible(window_);
  s.focused = gtk_window_is_active(w) || gtk_window_has_toplevel_focus(w);
  s.maximized = gtk_window_is_maximized(w);
  s.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.decorated = gtk_window_get_decorated(w);
  s.resizable = gtk_window_get_resizable(w);
  s.maximizable = config_.maximizable && s.resizable;
  s.minimizable = config_.minimizable;
  s.closable = gtk_window_get_deletable(w);
  s.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0 || config_.always_on_top;
  s.enabled = gtk_widget_get_sensitive(window_);
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme_name, nullptr);
  bool dark = prefer_dark != FALSE;
  if (theme_name != nullptr) {
    gchar* folded = g_ascii_strdown(theme_name, -1);
    dark = dark || std::strstr(folded, "dark") != nullptr;
    g_free(folded);
    g_free(theme_name);
  }
  s.theme = dark ? Theme::Dark : Theme::Light;
  return s;
}

Result<std::optional<Monitor>> ShellWindow::current_monitor() const {
  if (window_ == nullptr) return fail(kWindowGoneText);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr) return std::optional<Monitor>{};
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (m == nullptr) return std::optional<Monitor>{};
  return std::optional<Monitor>{monitor_of(m)};
}

// ---- ShellApp ----

ShellApp::~ShellApp() {
  close_everything();
}

void ShellApp::close_everything() {
  tearing_down_ = true;
  if (instance_watch_) instance_watch_->release();
  main_queue_->close();
  alive_.reset();
  auto windows = std::move(windows_);
  for (auto& [label, w] : windows) w->destroy();
  windows.clear();
  pending_.clear();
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

  website_data_ = website_data_paths(description_.identifier);
  auto manager = make_website_data_manager(website_data_);
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* wc = web_context_.get();

  const std::string scheme(content::kScheme);
  webkit_web_context_register_uri_scheme(wc, scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(wc);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  downloads_ = std::make_unique<DownloadManager>(wc);

  // Plug-ins first: their scripts go to the extension, which every web process starts with.
  for (auto& plugin : registrations_.plugins) {
    const std::string name = plugin->name();
    const std::string config(description_.plugin_section(name).value_or(std::string_view{}));
    TOVINA_TRY(plugin->initialize(*this, config));
  }
  GVariantBuilder scripts;
  g_variant_builder_init(&scripts, G_VARIANT_TYPE(protocol::kInitFormat));
  for (const std::string& s : description_.injected_scripts) {
    g_variant_builder_add(&scripts, "s", s.c_str());
  }
  for (auto& plugin : registrations_.plugins) {
    const std::string s = plugin->init_script();
    if (!s.empty()) g_variant_builder_add(&scripts, "s", s.c_str());
  }
  webkit_web_context_set_web_extensions_initialization_user_data(wc,
                                                                 g_variant_builder_end(&scripts));
  webkit_web_context_set_web_extensions_directory(wc, options_.extension_dir.c_str());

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

std::string ShellApp::resolve_page(std::string_view url) const {
  const std::string text(url);
  if (g_uri_peek_scheme(text.c_str()) != nullptr) return text;
  std::string_view path = url;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (description_.dev_build && !description_.dev_url.empty()) {
    std::string base = description_.dev_url;
    if (base.back() != '/') base += '/';
    return base + std::string(path);
  }
  return std::string(content::kBaseUrl) + "/" + std::string(path);
}

Result<std::shared_ptr<Window>> ShellApp::create_window(const WindowConfig& config) {
  if (config.label.empty()) return fail("a window label must not be empty");
  if (windows_.contains(config.label)) {
    return fail("a window with label `" + config.label + "` already exists");
  }
  auto window = std::make_shared<ShellWindow>(*this, config);
  windows_.emplace(config.label, window);
#ifdef NDEBUG
  const bool developer_extras = options_.developer_extras || description_.dev_build;
#else
  const bool developer_extras = true;
#endif
  window->open(web_context_.get(), resolve_page(config.url), developer_extras, menu_);
  return std::shared_ptr<Window>(window);
}

Result<void> ShellApp::set_menu(const Menu& menu) {
  menu_ = TOVINA_TRY(model_of(menu));
  for (auto& [label, w] : windows_) w->set_menu(menu_);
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
    exit(0);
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
// A page that does not answer in time does not hold the relaunch back.
void ShellApp::exit_after_flush() {
  if (quitting_ || flushing_) return;
  flushing_ = true;
  struct Flush {
    ShellApp* app;
    std::weak_ptr<int> alive;
    std::size_t waiting = 0;
    bool done = false;
    void finish() {
      if (done) return;
      done = true;
      if (!alive.lock()) return;
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, kRelaunchNoticeMs,
          [](gpointer data) -> gboolean {
            auto* flush = static_cast<Flush*>(data);
            if (flush->alive.lock()) flush->app->exit(0);
            return G_SOURCE_REMOVE;
          },
          new Flush{app, alive}, [](gpointer data) { delete static_cast<Flush*>(data); });
    }
  };
  auto state = std::make_shared<Flush>(Flush{this, alive_});
  std::vector<std::shared_ptr<ShellWindow>> live;
  for (auto& [label, w] : windows_) {
    if (w->alive()) live.push_back(w);
  }
  state->waiting = live.size();
  if (live.empty()) {
    state->finish();
    return;
  }
  auto* timer_state = new std::shared_ptr<Flush>(state);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFlushTimeoutMs,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<Flush>*>(data))->finish();
        return G_SOURCE_REMOVE;
      },
      timer_state, [](gpointer data) { delete static_cast<std::shared_ptr<Flush>*>(data); });
  for (auto& w : live) {
    w->flush([state] {
      if (state->waiting > 0 && --state->waiting == 0) state->finish();
    });
  }
}

// A later launch of the shell: the first window of the definition that is still there comes
// to the front (the main window), else any visible one.
bool ShellApp::raise_for_launch(const std::string& startup_id) {
  if (quitting_) return false;
  std::shared_ptr<ShellWindow> target;
  for (const WindowConfig& config : description_.windows) {
    auto it = windows_.find(config.label);
    if (it != windows_.end() && it->second->alive()) {
      target = it->second;
      break;
    }
  }
  for (auto it = windows_.begin(); !target && it != windows_.end(); ++it) {
    if (it->second->is_visible()) target = it->second;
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
  for (auto& [label, w] : windows_) left.push_back(w);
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

std::vector<Monitor> ShellApp::monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(m));
  }
  return out;
}

std::optional<Monitor> ShellApp::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // X servers without RandR primary output (Xvfb) name none: the first one stands in.
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0)
    m = gdk_display_get_monitor(display, 0);
  if (m == nullptr) return std::nullopt;
  return monitor_of(m);
}

Result<PhysicalPosition> ShellApp::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = m != nullptr ? gdk_monitor_get_scale_factor(m) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

void ShellApp::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  windows_.erase(it);
  if (tearing_down_) return;
  // The user closed a window and none is left to see: the application ends, as a desktop
  // application does when its last window goes (a hidden window alone would keep an
  // unreachable process alive).
  for (auto& [l, w] : windows_) {
    if (w->is_visible()) return;
  }
  if (handler_) handler_(*this, RunEvent::ExitRequested);
  exit(0);
}

bool ShellApp::page_message(const std::string& label, WebKitUserMessage* message) {
  if (std::strcmp(webkit_user_message_get_name(message), protocol::kInvokeMessage) != 0) {
    return false;
  }
  GVariant* params = webkit_user_message_get_parameters(message);
  auto answer_now = [&](const std::string& text) {
    GVariant* p = g_variant_new(protocol::kReplyFormat, FALSE, Json(text).dump().c_str());
    webkit_user_message_send_reply(message, webkit_user_message_new(protocol::kReplyMessage, p));
  };
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::kInvokeFormat))) {
    answer_now("malformed page call");
    return true;
  }
  const char* command = nullptr;
  const char* document_url = nullptr;
  const char* json = nullptr;
  gboolean is_bytes = FALSE;
  GVariant* bytes = nullptr;
  g_variant_get(params, "(&s&sb&s@ay)", &command, &document_url, &is_bytes, &json, &bytes);

  Invoke invoke;
  invoke.command = command;
  if (is_bytes) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    invoke.payload = Bytes(data, data + size);
  } else {
    Json args = Json::parse(json, nullptr, false);
    if (args.is_discarded()) {
      g_variant_unref(bytes);
      answer_now("malformed page call");
      return true;
    }
    invoke.payload = std::move(args);
  }
  g_variant_unref(bytes);
  invoke.window_label = label;
  invoke.webview_label = label;
  invoke.origin = origin_of(document_url, description_);

  const std::uint64_t id = next_call_++;
  pending_.emplace(id, GObjectPtr<WebKitUserMessage>::retain(message));
  // The ticket answers on the main thread, whichever thread settles the call; when the last
  // copy of the responder goes without an answer, the page's promise is rejected instead of
  // hanging for ever. A call settled on the main thread (every command but the update) is
  // answered at once, without a trip through the loop.
  struct Ticket {
    std::shared_ptr<MainThreadQueue> queue;
    std::weak_ptr<int> alive;
    ShellApp* app;
    std::uint64_t id;
    std::atomic<bool> answered{false};
    ~Ticket() {
      if (answered.load()) return;
      queue->post([alive = alive, app = app, id = id] {
        if (alive.lock())
          app->reply(id, false, Json("the call was dropped without an answer").dump());
      });
    }
  };
  auto ticket = std::make_shared<Ticket>(main_queue_, alive_, this, id);
  invoke.responder = Responder([ticket](bool ok, Json value) {
    ticket->answered.store(true);
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (g_main_context_is_owner(g_main_context_default())) {
      if (ticket->alive.lock()) ticket->app->reply(ticket->id, ok, text);
      return;
    }
    ticket->queue->post(
        [alive = ticket->alive, app = ticket->app, id = ticket->id, ok, text = std::move(text)] {
          if (alive.lock()) app->reply(id, ok, text);
        });
  });
  route_invoke(*this, registrations_, std::move(invoke));
  return true;
}

void ShellApp::reply(std::uint64_t id, bool ok, const std::string& json) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  GObjectPtr<WebKitUserMessage> message = std::move(it->second);
  pending_.erase(it);
  GVariant* p = g_variant_new(protocol::kReplyFormat, static_cast<gboolean>(ok), json.c_str());
  webkit_user_message_send_reply(message.get(),
                                 webkit_user_message_new(protocol::kReplyMessage, p));
}

void ShellApp::menu_selected(const std::string& id) {
  // Delivered from the loop, not from inside GTK's activation, so a listener may rebuild the
  // menu or close the window that held the item.
  runtime_->post_to_main([alive = std::weak_ptr<int>(alive_), this, id] {
    if (!alive.lock()) return;
    const MenuEvent event{id};
    for (const MenuListener& listener : registrations_.menu_listeners) {
      if (listener) listener(*this, event);
    }
  });
}

void ShellApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  try {
    static_cast<ShellApp*>(self)->serve_scheme(request);
  } catch (...) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

void ShellApp::serve_scheme(WebKitURISchemeRequest* request) {
  const content::AssetTable* table = description_.assets;
  if (table == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded files");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* origin = view != nullptr
                           ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kOriginKey))
                           : nullptr;
  g_object_ref(request);
  runtime_->spawn([request, table, uri = std::string(uri != nullptr ? uri : ""),
                   origin = std::string(origin != nullptr ? origin : "null"), queue = main_queue_] {
    auto response = std::make_shared<content::Response>(content::serve(*table, uri, origin));
    // When the loop is gone the request is left unreleased: its reference may only be dropped
    // on the main thread.
    queue->post([request, response] {
      const auto& body = response->body;
      GBytes* bytes = g_bytes_new(body.data(), body.size());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      WebKitURISchemeResponse* r =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
      g_object_unref(stream);
      webkit_uri_scheme_response_set_status(r, static_cast<guint>(response->status), nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : response->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
          webkit_uri_scheme_response_set_content_type(r, value.c_str());
        }
      }
      webkit_uri_scheme_response_set_http_headers(r, headers);
      webkit_uri_scheme_request_finish_with_response(request, r);
      g_object_unref(r);
      g_object_unref(request);
    });
  });
}

void ShellApp::start() {
  if (handler_) handler_(*this, RunEvent::Ready);
  for (const WindowConfig& config : description_.windows) {
    if (!config.create) continue;
    if (auto created = create_window(config); !created) {
      std::fprintf(stderr, "Tovina Desktop setup failed: %s\n", created.error().c_str());
      exit(1);
      return;
    }
  }
  if (registrations_.setup) {
    if (auto done = registrations_.setup(*this); !done) {
      std::fprintf(stderr, "Tovina Desktop setup failed: %s\n", done.error().c_str());
      exit(1);
    }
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
  tighten_website_data(website_data_);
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
