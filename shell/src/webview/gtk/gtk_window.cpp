/*
 * Builds one top-level window around a web view, carries out requests on it and reports its events
 * to host_. open creates the widgets, connects the signals and only then starts the first load.
 * forget_widgets nulls window_, view_ and box_ together, and the methods test these pointers
 * first, so a call on a closed window fails or does nothing. A close by the user runs from
 * on_delete through ask_to_close to a task on the main loop, whose destruction of the widget
 * reaches on_destroy; destroy() skips the question.
 */
#include "webview/gtk/gtk_window.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "browser/site_permissions.h"
#include "common/guard.h"
#include "webview/errors.h"
#include "webview/gtk/child_window.h"
#include "webview/gtk/display.h"
#include "webview/gtk/error_page_view.h"
#include "webview/gtk/navigation.h"
#include "webview/gtk/new_windows.h"
#include "webview/gtk/page_area.h"
#include "webview/gtk/page_watchers.h"
#include "webview/gtk/print_loop.h"
#include "webview/gtk/request_notice.h"
#include "webview/gtk/scheme_handler.h"

namespace tovina::webview::gtk {
namespace {

// Runs in a world of its own, so a page cannot change what it does. The timer fires only after
// the page's own promise reactions to every earlier message have run.
constexpr char kFlushScript[] = "await new Promise((r) => setTimeout(r, 0)); return true;";
constexpr char kFlushWorld[] = "tovina-flush";

// Takes back ownership of the callback that flush boxed, so it is freed on return. The callback
// runs whether the script succeeded or failed; otherwise a broken page could hold up whoever waits
// for the flush.
void on_flushed(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value != nullptr) g_object_unref(value);
  g_clear_error(&error);
  (*callback)();
}

// A window whose close could not be asked about stays: the page may hold unsaved work.
constexpr gboolean kKeepWindow = TRUE;

}  // namespace

void ShellWindow::open(WebKitWebContext* web_context, const std::string& first_url,
                       bool developer_tools, const MenuModel& menu) {
  const WindowConfig& c = config_;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, c.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(std::lround(c.width)),
                              static_cast<int>(std::lround(c.height)));
  GdkGeometry hints{};
  int mask = 0;
  // A hint covers both axes, so the side that was not configured needs a neutral value: 0 for a
  // minimum, G_MAXSHORT for a maximum. A max_width of 800.4 alone gives 800 by 32767.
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
  // Centring wins over a configured position, and a position counts only when both x and y are
  // given.
  if (c.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  } else if (c.x && c.y) {
    gtk_window_move(w, static_cast<int>(std::lround(*c.x)), static_cast<int>(std::lround(*c.y)));
  }
  gtk_window_set_resizable(w, c.resizable);
  gtk_window_set_deletable(w, c.closable);
  gtk_window_set_decorated(w, c.decorations);
  gtk_window_set_keep_above(w, c.always_on_top);
  // The two settings exclude each other; when both are configured, staying on top wins.
  gtk_window_set_keep_below(w, c.always_on_bottom && !c.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, c.skip_taskbar);
  gtk_window_set_accept_focus(w, c.focusable);
  gtk_window_set_focus_on_map(w, c.focus && c.focusable);
  if (c.visible_on_all_workspaces) gtk_window_stick(w);
  if (c.transparent) {
    // The visual must be chosen before the window is realized. Where the screen has no RGBA visual
    // the window keeps its default one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, rgba);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, developer_tools);
  // Microphone and camera exist for pages only so they can be asked for (site_permissions_bar.h).
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // The context and the ephemeral flag are construct-only properties, so they have to be passed
  // here and cannot be set on a finished view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                       settings, "is-ephemeral", static_cast<gboolean>(c.incognito),
                                       nullptr));
  // The view holds its own reference to the settings; this gives up the one from
  // webkit_settings_new.
  g_object_unref(settings);
  page_close_ = std::make_unique<PageClose>(view_);
  set_view_origin(view_, first_url);
  // The web view paints a background of its own, which would cover the transparent window behind
  // it.
  if (c.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (!c.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_));
  watch_page(view_,
             {.description = host_.description(),
              .home = first_url,
              .load_errors = {[this](std::string_view page) { return host_.resolve_page(page); },
                              [this] { host_.open_settings(); }},
              .runtime = &host_.runtime()});

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  // The host outlives the windows, the child windows that copy this hook included.
  pack_page_area(
      w, GTK_BOX(box_), view_,
      {{site_permissions_path(host_.description().identifier).value_or(std::filesystem::path()),
        [&host = host_] { return host.server_address(); }},
       {.browser = c.browser_accelerator_keys, .zoom = c.zoom_hotkeys_enabled}});
  set_menu(menu);

  signals_.emplace_back(
      window_,
      g_signal_connect(window_, "destroy",
                       G_CALLBACK((guarded<"a window's destroy handler", on_destroy>)), this));
  signals_.emplace_back(
      window_,
      g_signal_connect(window_, "delete-event",
                       G_CALLBACK((guarded<"a window's close request", on_delete, kKeepWindow>)),
                       this));
  // Must be connected before the window is shown below, since showing realizes it and the handler
  // would miss its only chance to set the functions.
  signals_.emplace_back(
      window_, g_signal_connect(window_, "realize",
                                G_CALLBACK((guarded<"a window's realize", on_realize>)), this));
  signals_.emplace_back(
      view_, g_signal_connect(view_, "user-message-received",
                              G_CALLBACK((guarded<"a page call", on_user_message>)), this));

  // GTK remembers both requests for a window that is not mapped yet and applies them when it
  // appears.
  if (c.maximized) gtk_window_maximize(w);
  if (c.fullscreen) gtk_window_fullscreen(w);
  // The address is announced before the load starts; navigate and reload keep the same order.
  expect_shell_navigation(view_, first_url);
  webkit_web_view_load_uri(view_, first_url.c_str());
  // Shows the content but not the window itself, so a window configured as invisible stays hidden
  // until show() is called.
  gtk_widget_show_all(box_);
  if (c.visible) {
    gtk_widget_show(window_);
    if (c.focus && c.focusable) gtk_window_present(w);
  }
}

// Can be called again to replace the menu, since install removes the previous bar. After the
// window is gone the call is ignored.
void ShellWindow::set_menu(const MenuModel& menu) {
  if (window_ == nullptr) return;
  menu_bar_.install(GTK_WINDOW(window_), GTK_BOX(box_), menu,
                    G_CALLBACK((guarded<"a menu item", on_item_activate>)), this);
}

// Destroys no widget. The signal handles and page_close_, which were made from the widgets, go
// before the pointers are cleared.
void ShellWindow::forget_widgets() {
  signals_.clear();
  page_close_.reset();
  window_ = nullptr;
  view_ = nullptr;
  box_ = nullptr;
  menu_bar_.forget();
}

// The widget is kept in a local because forget_widgets clears window_. Clearing first means that
// code running during the destruction already finds the window gone, and a second call returns at
// the check.
void ShellWindow::destroy() {
  if (window_ == nullptr) return;
  GtkWidget* w = window_;
  forget_widgets();
  gtk_widget_destroy(w);
}

// Calls done at once when there is no page, otherwise from on_flushed. The C callback carries a
// single pointer, so the function is moved to the heap and on_flushed deletes it.
void ShellWindow::flush(std::function<void()> done) {
  if (view_ == nullptr) {
    done();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, kFlushScript, -1, nullptr, kFlushWorld, nullptr, nullptr,
      guarded<"a page's flush before the relaunch", on_flushed>, boxed);
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  // The app drops its handle below; keep this object alive until the handler is done.
  std::shared_ptr<ShellWindow> keep = win->shared_from_this();
  // The widgets are forgotten before the host hears of it, so a call the host makes back into this
  // object meets null pointers and not dying widgets.
  win->forget_widgets();
  win->host_.window_destroyed(win->config_.label);
}

// Returns TRUE in both cases, which stops GTK from destroying the window by itself. An allowed
// close happens later, once the answer has arrived.
gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  if (!win->config_.closable) return TRUE;
  // The window goes only when its page lets it (unsaved work is asked about first).
  win->ask_to_close([weak = win->weak_from_this()](bool lets_go) {
    // The answer may come long after the request, so only a weak reference is held; if the object
    // is gone by then, nothing is left to close.
    auto w = weak.lock();
    if (!lets_go || !w) return;
    // Destroyed from the loop, not from inside the web view's own "close" signal.
    w->host().runtime().post_to_main([weak] {
      // Checked again because the window may go between posting and running. Two close requests
      // that are both granted post two tasks, and the second must not destroy the widget again.
      auto w = weak.lock();
      if (w && w->alive()) gtk_widget_destroy(w->widget());  // through on_destroy, as a close
    });
  });
  return TRUE;
}

// Calls done with true when nothing can object. Otherwise the child windows answer first and this
// window's page second: one refusal from a child ends in done(false) without this page being
// asked, while consent passes the decision to page_close_.
void ShellWindow::ask_to_close(std::function<void(bool)> done) {
  if (page_close_ == nullptr || view_ == nullptr) {
    done(true);
    return;
  }
  // The windows its page opened go with it: their work is asked about first.
  ask_child_windows(view_, [weak = weak_from_this(), done = std::move(done)](bool lets_go) {
    auto w = weak.lock();
    if (!lets_go || !w || w->page_close_ == nullptr) {
      done(lets_go);  // a window already gone has nothing left to ask
      return;
    }
    w->page_close_->ask(done);
  });
}

// Runs on realize because the GdkWindow these functions are set on does not exist earlier. When
// nothing is restricted the window manager's defaults are left alone.
void ShellWindow::on_realize(GtkWidget* widget, gpointer self) {
  const WindowConfig& c = static_cast<ShellWindow*>(self)->config_;
  if (c.maximizable && c.minimizable && c.closable) return;
  // With GDK_FUNC_ALL set, the other bits name the functions taken away.
  int functions = GDK_FUNC_ALL;
  // With only maximizable off the result is GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE, which means
  // everything except maximizing.
  if (!c.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!c.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (!c.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// TRUE tells WebKit that the message was taken; FALSE leaves it to the default handling.
gboolean ShellWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  // The label is this web view's, whatever the message says.
  return win->host_.page_message(win->config_.label, message) ? TRUE : FALSE;
}

void ShellWindow::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* win = static_cast<ShellWindow*>(self);
  // Whatever the item does, a print that follows is the user's own, not the page's.
  if (win->view_ != nullptr) expect_shell_print(win->view_);
  // Items of the default menu carry an action and are handled here; the application's items carry
  // None and reach the host by id.
  if (const NativeAction action = item_action(item); action != NativeAction::None) {
    win->run_native(action);
    return;
  }
  win->host_.menu_selected(item_id(item));
}

void ShellWindow::run_native(NativeAction action) {
  switch (action) {
    case NativeAction::None:
      return;
    case NativeAction::Quit:
      host_.request_exit(0);
      return;
    case NativeAction::CloseWindow:
      // Goes through "delete-event" like the title bar's button, so the page is asked first;
      // destroy() would skip that.
      if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
      return;
    default:
      break;
  }
  // The remaining actions are editing commands, which WebKit applies to whatever has the focus or
  // selection in the page.
  const char* command = editing_command(action);
  if (view_ != nullptr && command != nullptr)
    webkit_web_view_execute_editing_command(view_, command);
}

// The resolved address, not the one passed in, is announced, made the home page and loaded.
// Success means that the load was started; a failure to load does not show up in this result.
Result<void> ShellWindow::navigate(std::string_view url) {
  if (view_ == nullptr) return fail(kWindowGoneText);
  if (url.empty()) return fail(kEmptyUrlText);
  const std::string page = host_.resolve_page(url);
  expect_shell_navigation(view_, page);
  set_home_page(view_, page);
  webkit_web_view_load_uri(view_, page.c_str());
  return {};
}

Result<void> ShellWindow::eval(std::string_view script) {
  if (view_ == nullptr) return fail(kWindowGoneText);
  // The length is passed because a string_view need not end in a null character. With no world
  // name the script runs among the page's own globals, and with no callback its result and its
  // errors are dropped, so success only means it was handed over.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> ShellWindow::show_notice(Notice notice) {
  if (view_ == nullptr) return fail(kWindowGoneText);
  // The qualification is needed: inside this method the plain name would find the member function
  // and not the free one.
  gtk::show_notice(view_, std::move(notice));
  return {};
}

void ShellWindow::withdraw_notice(const std::string& id) {
  if (view_ != nullptr) gtk::withdraw_notice(view_, id);
}

Result<void> ShellWindow::reload() {
  if (view_ == nullptr) return fail(kWindowGoneText);
  // A view that has loaded nothing has no address, and then there is nothing to announce.
  if (const char* current = webkit_web_view_get_uri(view_)) expect_shell_navigation(view_, current);
  webkit_web_view_reload(view_);
  return {};
}

Result<void> ShellWindow::show() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  gtk_widget_show(window_);
  // A minimized window still counts as shown for GTK, so showing it would not bring it back.
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Result<void> ShellWindow::hide() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  // The widgets and the page stay alive, and show() brings the same page back.
  gtk_widget_hide(window_);
  return {};
}

Result<void> ShellWindow::set_focus() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  // Presenting also shows a hidden window, so this does more than move the focus.
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

Result<void> ShellWindow::toggle_maximize() {
  if (window_ == nullptr) return fail(kWindowGoneText);
  GtkWindow* w = GTK_WINDOW(window_);
  // Maximizing is a request to the window manager and the state follows once it answers, so two
  // toggles in quick succession can both see the old state.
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
    return fail(kDevtoolsOffText);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // An inspector in a window of its own is not attached, so being attached is not enough to tell
  // whether it is open.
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
  // Starting values for a window not realized yet: the outer frame equals the inner area until the
  // GdkWindow can be asked.
  s.outer_size = s.inner_size;
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  // GTK counts in logical pixels and the result is in physical ones: at scale 2, a position of
  // 100, 50 becomes 200, 100.
  s.inner_position = s.outer_position = {x * scale, y * scale};
  GdkWindowState flags{};
  // Without a GdkWindow the flags stay 0, so the window reads as neither minimized nor fullscreen.
  if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    s.outer_size = {physical(frame.width, scale), physical(frame.height, scale)};
    s.outer_position = {frame.x * scale, frame.y * scale};
    int ox = 0, oy = 0;
    // The frame extents include the window manager's decorations, while the origin is the corner
    // of the content, hence the separate inner position.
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
  // A window that cannot be resized is reported as not maximizable, whatever its configuration
  // says.
  s.maximizable = config_.maximizable && s.resizable;
  s.minimizable = config_.minimizable;
  s.closable = gtk_window_get_deletable(w);
  // The configured wish counts even when the window manager has not set the flag.
  s.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0 || config_.always_on_top;
  s.enabled = gtk_widget_get_sensitive(window_);
  s.theme = desktop_theme();
  return s;
}

Result<std::optional<Monitor>> ShellWindow::current_monitor() const {
  if (window_ == nullptr) return fail(kWindowGoneText);
  return monitor_of_widget(window_);
}

// Empty both for a closed window and for a view with no address yet. The text is copied because
// WebKit owns the original.
std::string ShellWindow::url() const {
  if (view_ == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

}  // namespace tovina::webview::gtk
