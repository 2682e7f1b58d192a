// A window of the shell: a GTK toplevel with the menu bar, one web view and its download
// notices, made from a window definition.
//
// What a window definition becomes here. Honoured: title, url, inner size (the window's
// default size: the client area, menu bar included), minimum and maximum size (geometry
// hints), center, x/y, resizable, maximizable/minimizable/closable (window-manager functions;
// closable also refuses the close request), fullscreen, maximized, visible, focus (focus on
// map), focusable (accept focus), decorations, transparent (RGBA visual, clear web view
// background), always on top/bottom, visible on all workspaces (stick), skip taskbar (and
// pager), drag and drop (drop target removed when off), incognito (ephemeral web view data in
// the shared context, so the extension and the scheme still apply), zoom hotkeys (Ctrl +,
// Ctrl -, Ctrl 0), javascript disabled, devtools (developer extras only in debug and
// development builds; "false" turns them off there too), browser accelerator keys (find bar,
// full screen, history and reload keys); the keys are page_keys.h's, and the window's child
// windows take the same (page_area.h).
// Not available in GTK 3 on X11, so without effect: shadow, content protection, hidden title,
// accept first mouse, link preview, use_https_scheme (the private scheme keeps its own name).
//
// Threads: main thread only. The handle outlives the GTK window; once the window is gone,
// every operation fails.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/gtk_menu.h"
#include "webview/gtk/page_close.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

// What a window needs of the application that holds it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual const AppDescription& description() const = 0;
  virtual Runtime& runtime() = 0;
  // The GTK window has been destroyed (closed by the user, or by the shell).
  virtual void window_destroyed(const std::string& label) = 0;
  // A message of the window's web view; true when it was a page call.
  virtual bool page_message(const std::string& label, WebKitUserMessage* message) = 0;
  virtual void menu_selected(const std::string& id) = 0;
  virtual void request_exit(int status) = 0;
  virtual std::string resolve_page(std::string_view url) const = 0;
  // The error page's "Server settings…".
  virtual void open_settings() = 0;
  // The configured server's address, read afresh.
  virtual std::optional<std::string> server_address() = 0;
};

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(WindowHost& host, WindowConfig config) : host_(host), config_(std::move(config)) {}
  ~ShellWindow() override { destroy(); }
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Creates the GTK window and web view and starts loading first_url.
  void open(WebKitWebContext* web_context, const std::string& first_url, bool developer_tools,
            const MenuModel& menu);
  void set_menu(const MenuModel& menu);
  void destroy();
  // Calls done() once the page has handled every message sent to it so far (or failed to).
  void flush(std::function<void()> done);
  bool alive() const { return window_ != nullptr; }
  bool is_visible() const { return window_ != nullptr && gtk_widget_get_visible(window_); }
  GtkWidget* widget() const { return window_; }
  WindowHost& host() { return host_; }
  void run_native(NativeAction action);
  // The application's notices above the page (App::show_notice).
  Result<void> show_notice(Notice notice);
  void withdraw_notice(const std::string& id);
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
  std::string url() const override;

 private:
  void forget_widgets();
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  WindowHost& host_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  MenuBar menu_bar_;
  std::unique_ptr<PageClose> page_close_;
  std::vector<SignalConnection> signals_;
};

}  // namespace tovina::webview::gtk
