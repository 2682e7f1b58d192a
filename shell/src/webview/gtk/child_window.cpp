#include "webview/gtk/child_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "common/guard.h"
#include "webview/extension/protocol.h"
#include "webview/gtk/error_page_view.h"
#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/navigation.h"
#include "webview/gtk/new_windows.h"
#include "webview/gtk/page_area.h"
#include "webview/gtk/page_close.h"
#include "webview/gtk/page_origin_bar.h"
#include "webview/gtk/page_watchers.h"
#include "webview/page_address.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kChildKey[] = "tovina-child-window";
// On an opener's view: the child windows it opened, in the order it opened them.
constexpr char kChildrenKey[] = "tovina-child-windows";
// Without a size asked for by the page or an opener window to follow.
constexpr int kDefaultWidth = 1000;
constexpr int kDefaultHeight = 760;

struct Child {
  GtkWidget* window = nullptr;
  GtkWindow* opener_window = nullptr;  // weak: cleared when it goes
  WebKitWebView* view = nullptr;       // null once destroyed
  std::unique_ptr<PageClose> page_close;
  bool asking = false;  // the user asked to close and the page is being asked
  // The user chose to stay: a "close" WebKit sends late is not the page's own, until the
  // next page.
  bool stayed = false;
};

Child* child_of(GtkWidget* window) {
  return static_cast<Child*>(g_object_get_data(G_OBJECT(window), kChildKey));
}

// The page exists in its web process once WebKit has it; its first document of its own commits
// only after a round trip through this process, so the message is there before it.
void withhold_interface(WebKitWebView* view) {
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(bridge_protocol::kNoInterfaceMessage, nullptr), nullptr,
      nullptr, nullptr);
}

gboolean destroy_now(gpointer w) {
  gtk_widget_destroy(GTK_WIDGET(w));
  g_object_unref(w);
  return G_SOURCE_REMOVE;
}

// Not from inside WebKit's own signal.
void destroy_later(GtkWidget* window) {
  g_idle_add(guarded<"closing a child window", destroy_now>, g_object_ref(window));
}

void update_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title == nullptr || *title == '\0') title = webkit_web_view_get_uri(view);
  gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : "");
}

// Over the middle of the window that opened it, where the user is looking, not at the
// screen's corner.
void centre_on_opener(GtkWindow* window, int width, int height) {
  Child* c = child_of(GTK_WIDGET(window));
  if (c == nullptr || c->opener_window == nullptr) return;
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(c->opener_window, &x, &y);
  gtk_window_get_size(c->opener_window, &w, &h);
  gtk_window_move(window, std::max(0, x + (w - width) / 2), std::max(0, y + (h - height) / 2));
}

void on_ready_to_show(WebKitWebView* view, gpointer window) {
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
  if (asked.width > 0 && asked.height > 0) {
    gtk_window_resize(GTK_WINDOW(window), asked.width, asked.height);
    width = asked.width;
    height = asked.height;
  }
  centre_on_opener(GTK_WINDOW(window), width, height);
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(GTK_WINDOW(window));
}

// The page's own window.close(), or the user's close once the page has let it go.
void on_close(WebKitWebView*, gpointer window) {
  Child* c = child_of(GTK_WIDGET(window));
  if (c == nullptr || c->asking || c->stayed) return;
  destroy_later(GTK_WIDGET(window));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  Child* c = child_of(GTK_WIDGET(window));
  if (event == WEBKIT_LOAD_COMMITTED && c != nullptr) c->stayed = false;
}

// A weak reference to a window, shared by its copies, so a window the user closed meanwhile
// is simply passed over.
class WeakWindow {
 public:
  explicit WeakWindow(GtkWidget* window)
      : ref_(new GWeakRef, [](GWeakRef* r) {
          g_weak_ref_clear(r);
          delete r;
        }) {
    g_weak_ref_init(ref_.get(), window);
  }
  // The window with a reference of its own, or empty once it has gone.
  GObjectPtr<GtkWidget> get() const {
    return GObjectPtr<GtkWidget>::adopt(static_cast<GtkWidget*>(g_weak_ref_get(ref_.get())));
  }

 private:
  std::shared_ptr<GWeakRef> ref_;
};

// The child windows of an opener, in the order it opened them.
struct Children {
  std::vector<WeakWindow> windows;
};

void add_child(WebKitWebView* opener, GtkWidget* window) {
  auto* list = static_cast<Children*>(g_object_get_data(G_OBJECT(opener), kChildrenKey));
  if (list == nullptr) {
    list = new Children;
    g_object_set_data_full(G_OBJECT(opener), kChildrenKey, list,
                           [](gpointer p) { delete static_cast<Children*>(p); });
  }
  // The windows closed since are let go of here, so an opener that keeps opening and closing
  // windows keeps a list of the open ones only.
  std::erase_if(list->windows, [](const WeakWindow& w) { return !w.get(); });
  list->windows.emplace_back(window);
}

gboolean run_step(gpointer p) {
  std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
  (*f)();
  return G_SOURCE_REMOVE;
}

// Answers from inside WebKit's signals go on from the loop.
void later(std::function<void()> step) {
  g_idle_add(guarded<"a child window's next step", run_step>,
             new std::function<void()>(std::move(step)));
}

// Asks one child window's page, as the user's close does, and closes the window if it lets go.
void ask_child(GtkWidget* window, std::function<void(bool)> done) {
  Child* c = child_of(window);
  if (c == nullptr || c->page_close == nullptr) {
    done(true);
    return;
  }
  c->asking = true;
  c->page_close->ask([weak = WeakWindow(window), done = std::move(done)](bool lets_go) {
    if (auto w = weak.get()) {
      if (Child* c = child_of(w.get())) {
        c->asking = false;
        c->stayed = !lets_go;
        if (lets_go) destroy_later(w.get());
      }
    }
    later([done, lets_go] { done(lets_go); });
  });
}

// A child window with its own children: theirs are asked first.
void ask_child_and_its_own(GtkWidget* window, std::function<void(bool)> done) {
  Child* c = child_of(window);
  if (c == nullptr || c->view == nullptr) {
    done(true);
    return;
  }
  ask_child_windows(c->view, [weak = WeakWindow(window), done = std::move(done)](bool lets_go) {
    auto w = weak.get();
    if (!w || !lets_go) {
      done(lets_go);
      return;
    }
    ask_child(w.get(), done);
  });
}

void ask_in_turn(std::vector<WeakWindow> left, std::function<void(bool)> done) {
  if (left.empty()) {
    done(true);
    return;
  }
  auto next = left.front().get();
  left.erase(left.begin());
  if (!next) {
    ask_in_turn(std::move(left), std::move(done));
    return;
  }
  ask_child_and_its_own(next.get(), [left = std::move(left), done](bool lets_go) {
    if (!lets_go) {
      done(false);
      return;
    }
    ask_in_turn(left, done);
  });
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  Child* c = child_of(window);
  if (c == nullptr || c->page_close == nullptr) return FALSE;
  ask_child_and_its_own(window, [](bool) {});
  return TRUE;
}

// A window whose close could not be asked about stays: the page may hold unsaved work.
gboolean keep_window(GtkWidget* window, GdkEvent*, gpointer) noexcept {
  if (Child* c = child_of(window)) c->asking = false;
  return TRUE;
}

void on_destroy(GtkWidget* window, gpointer) {
  if (Child* c = child_of(window)) {
    c->page_close.reset();
    c->view = nullptr;
  }
}

}  // namespace

WebKitWebView* open_child_window(WebKitWebView* opener, const AppDescription& ctx,
                                 const std::string& url, const std::string& home,
                                 ChildOpening how) {
  // Related even when opened later: the same web process, running already, so the message
  // that withholds the interface goes in right after the page.
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* child = new Child;
  child->window = window;
  child->view = view;
  g_object_set_data_full(G_OBJECT(window), kChildKey, child, [](gpointer p) {
    auto* c = static_cast<Child*>(p);
    if (c->opener_window != nullptr)
      g_object_remove_weak_pointer(G_OBJECT(c->opener_window),
                                   reinterpret_cast<gpointer*>(&c->opener_window));
    delete c;
  });
  int width = kDefaultWidth, height = kDefaultHeight;
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener)); GTK_IS_WINDOW(top)) {
    gtk_window_get_size(GTK_WINDOW(top), &width, &height);
    child->opener_window = GTK_WINDOW(top);
    g_object_add_weak_pointer(G_OBJECT(top), reinterpret_cast<gpointer*>(&child->opener_window));
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_title(GTK_WINDOW(window), url.c_str());

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), page_origin_bar_new(view, users_server(opener)), FALSE, FALSE,
                     0);
  // Found, reloaded and asked about as its opener's page is; permission answers are kept with
  // the opener's, by origin, so one given in either window holds in both.
  PageArea area = page_area_of(opener);
  area.keys.reload_with_ctrl_r = true;
  pack_page_area(GTK_WINDOW(window), GTK_BOX(box), view, std::move(area));
  gtk_container_add(GTK_CONTAINER(window), box);

  // A page that fails, or whose web process ends (the opener's, shared), says why and offers
  // Retry; a child window has no settings to offer and is not reloaded by itself.
  watch_page(view, {.description = ctx,
                    .home = home,
                    .load_errors = {[&ctx](std::string_view page) {
                                      return resolve_page(page, ctx.dev_origin());
                                    },
                                    nullptr, false},
                    .opener = opener});
  child->page_close = std::make_unique<PageClose>(view);
  g_signal_connect(view, "notify::title",
                   G_CALLBACK((guarded<"a child window's title", update_title>)), window);
  g_signal_connect(view, "ready-to-show",
                   G_CALLBACK((guarded<"a child window's showing", on_ready_to_show>)), window);
  g_signal_connect(view, "close", G_CALLBACK((guarded<"a child page's close", on_close>)), window);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"a child window's load", on_load_changed>)), window);
  g_signal_connect(window, "delete-event",
                   G_CALLBACK((guarded<"a child window's close request", on_delete, keep_window>)),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK((guarded<"a child window's end", on_destroy>)),
                   nullptr);
  add_child(opener, window);
  // Closed with its opener's window (asked first, see ask_child_windows): the opener's view
  // goes with that window.
  g_signal_connect_object(opener, "destroy", G_CALLBACK(gtk_widget_destroy), window,
                          G_CONNECT_SWAPPED);

  if (how == ChildOpening::Unrelated) {
    webkit_web_view_load_uri(view, url.c_str());
    withhold_interface(view);
    centre_on_opener(GTK_WINDOW(window), width, height);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  } else {
    withhold_interface(view);
  }
  return view;
}

std::size_t open_child_windows(WebKitWebView* opener) {
  auto* list = static_cast<Children*>(g_object_get_data(G_OBJECT(opener), kChildrenKey));
  if (list == nullptr) return 0;
  // The closed ones are forgotten here, so the list stays as long as the open ones.
  std::erase_if(list->windows, [](const WeakWindow& w) { return !w.get(); });
  return list->windows.size();
}

void ask_child_windows(WebKitWebView* opener, std::function<void(bool)> done) {
  const auto* list = static_cast<Children*>(g_object_get_data(G_OBJECT(opener), kChildrenKey));
  ask_in_turn(list != nullptr ? list->windows : std::vector<WeakWindow>{}, std::move(done));
}

}  // namespace tovina::webview::gtk
