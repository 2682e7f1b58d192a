// The layer's contract (webview/testing/backend_contract.h) on the GTK backend, with a real
// web process, under its own X server (see CMakeLists.txt). The page's part is played by the
// product's own settings page: a case's call is a script evaluated in the window, whose
// answer the page reports back through a call of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "manifest/description.h"
#include "webview/gtk/gtk_app.h"
#include "webview/testing/backend_contract.h"

namespace tovina::webview::testing {
namespace {

constexpr char kReport[] = "contract_report";
constexpr char kReady[] = "contract_ready";

GtkWindow* toplevel_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t != nullptr && title == t) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

GtkMenuItem* item_labelled(GtkWidget* widget, const std::string& text) {
  if (GTK_IS_MENU_ITEM(widget)) {
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (label != nullptr && text == label) return GTK_MENU_ITEM(widget);
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
      return item_labelled(sub, text);
    return nullptr;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkMenuItem* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
    found = item_labelled(GTK_WIDGET(c->data), text);
  }
  g_list_free(children);
  return found;
}

class GtkBackend {
 public:
  static constexpr bool kSeesDeliveryThread = false;

  GtkBackend() {
    char tmpl[] = "/tmp/tovina-contract-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const std::filesystem::path p = root_ / var;
      std::filesystem::create_directories(p);
      setenv(var, p.c_str(), 1);
    }
  }
  ~GtkBackend() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  int run(Case c, const std::function<void(GtkBackend&)>& body) {
    auto ctx = manifest::build_context_for(false);
    EXPECT_TRUE(ctx) << ctx.error();
    Registrations registrations;
    registrations.dispatcher = [this, dispatch = std::move(c.dispatcher)](App& app, Invoke& call) {
      if (call.command == kReady) {
        // The document's own address: a call's origin URL already names the next document
        // while the last one still runs for a moment after the next has committed.
        ready_[call.window_label] = std::get<Json>(call.payload).value("href", "");
        call.responder.resolve(nullptr);
        return true;
      }
      if (call.command == kReport) {
        const Json& args = std::get<Json>(call.payload);
        auto found = answers_.find(args.at("id").get<int>());
        if (found != answers_.end()) {
          found->second->settled = true;
          found->second->ok = args.at("ok").get<bool>();
          found->second->value = args.value("value", Json());
        }
        call.responder.resolve(nullptr);
        return true;
      }
      return dispatch && dispatch(app, call);
    };
    if (c.menu_listener) registrations.menu_listeners.push_back(std::move(c.menu_listener));
    registrations.setup = [this, &body](App& app) -> Result<void> {
      app_ = &app;
      g_timeout_add_seconds(90, &GtkBackend::on_timeout, this);
      if (!wait_ready("main")) {
        ADD_FAILURE() << "the main window's page never became ready";
        app.exit(kHung);
        return {};
      }
      body(*this);
      return {};
    };
    gtk::BuildOptions options;
    options.extension_dir = TOVINA_EXTENSION_DIR;
    auto built = gtk::build(std::move(registrations), manifest::describe(*ctx), options);
    if (!built) {
      ADD_FAILURE() << built.error();
      return kHung;
    }
    return (*built)->run([](App&, RunEvent) {});
  }

  App& app() { return *app_; }
  std::thread::id main_thread() const { return main_; }

  // Serves the loop from inside the case until pred holds.
  // Well within the case's own limit (on_timeout), and long enough for a loaded machine.
  bool wait_until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return true;
  }

  std::shared_ptr<Answer> call(const std::string& label, const std::string& command, Json args) {
    const int id = next_id_++;
    auto answer = std::make_shared<Answer>();
    answers_[id] = answer;
    auto window = app_->get_window(label);
    if (!window) {
      ADD_FAILURE() << "no window " << label;
      return answer;
    }
    // From the document the window shows now, not one it is leaving.
    EXPECT_TRUE(wait_ready(label)) << label;
    const std::string script =
        "(() => { const core = window.tovina.core; core.invoke(" + Json(command).dump() + ", " +
        args.dump() + ").then((v) => core.invoke('" + kReport + "', {id: " + std::to_string(id) +
        ", ok: true, value: v}), (e) => core.invoke('" + kReport + "', {id: " + std::to_string(id) +
        ", ok: false, value: e})); })();";
    EXPECT_TRUE(window->eval(script).has_value());
    return answer;
  }

  void close_by_user(const std::string& label) {
    GtkWindow* w = toplevel_titled(label == "main" ? "Tovina" : label);
    ASSERT_NE(w, nullptr) << label;
    gtk_window_close(w);
  }

  void select_menu(const std::string& text) {
    GtkWindow* w = toplevel_titled("Tovina");
    ASSERT_NE(w, nullptr);
    GtkMenuItem* item = item_labelled(GTK_WIDGET(w), text);
    ASSERT_NE(item, nullptr) << text;
    gtk_menu_item_activate(item);
  }

 private:
  // The page of the window runs its scripts and can call: it said so from its current URL.
  bool wait_ready(const std::string& label) {
    auto window = app_->get_window(label);
    if (!window) return false;
    for (int tries = 0; tries < 100; ++tries) {
      (void)window->eval(std::string("if (window.tovina) window.tovina.core.invoke('") + kReady +
                         "', {href: location.href});");
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      wait_until([&] {
        auto it = ready_.find(label);
        return (it != ready_.end() && it->second == window->url()) ||
               std::chrono::steady_clock::now() >= until;
      });
      if (auto it = ready_.find(label); it != ready_.end() && it->second == window->url()) {
        return true;
      }
    }
    return false;
  }

  static gboolean on_timeout(gpointer self) {
    static_cast<GtkBackend*>(self)->app_->exit(kHung);
    return G_SOURCE_REMOVE;
  }

  std::filesystem::path root_;
  std::thread::id main_ = std::this_thread::get_id();
  App* app_ = nullptr;
  std::map<int, std::shared_ptr<Answer>> answers_;
  std::map<std::string, std::string> ready_;
  int next_id_ = 1;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, BackendContract, GtkBackend);

}  // namespace tovina::webview::testing
