// The GTK backend with a real web process, under its own X server (see CMakeLists.txt): what the
// in-process fake cannot show. Pages come from a loopback HTTP server inside the test.
#include "webview/gtk/gtk_app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manifest/description.h"

namespace tovina::webview::gtk {
namespace {

// A loopback HTTP server on a free port, served from the main loop.
class PageServer {
 public:
  using Report = std::map<std::string, std::string>;

  // Listens on port 0, so the system picks a free port, which is then read back from the listening
  // address for base(). If listening fails, the test is marked failed and the constructor returns
  // early, with port_ still 0 and no handler installed; the destructor still works on such an
  // object.
  PageServer() {
    server_ = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << "listen: " << error->message;
      g_error_free(error);
      return;
    }
    // The caller owns both the list and the GUri elements, so the port is copied out before the
    // two are freed together.
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // With a null path, handle() becomes the default handler and receives every path. It is given
    // this as a raw pointer, so a PageServer must stay at the same address as long as it is
    // listening.
    soup_server_add_handler(server_, nullptr, &PageServer::handle, this, nullptr);
  }
  // The timers hold raw pointers to the Held records, so they are cancelled before held_ is
  // destroyed. A timer that has fired has already erased its own record, so no spent source id is
  // removed here. An answer still paused at this point simply stays unsent.
  ~PageServer() {
    for (auto& held : held_) g_source_remove(held->source);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Stores or replaces the body for a path. It is looked up when the request arrives, so tests can
  // register pages after both servers have their ports and build one server's address into the
  // other's HTML.
  void page(const std::string& path, std::string html) { pages_[path] = std::move(html); }
  // The page's answer is held back for a while: its load stays under way, not committed.
  void slow(const std::string& path, int ms) { delays_[path] = ms; }
  // Called for every request of /report, with its query.
  std::function<void(const Report&)> on_report;

 private:
  // Answers a request in one of three ways: /report gets an empty 204 and is passed on to the
  // test, a registered path gets its HTML with 200, and anything else gets 404. The method isn't
  // looked at, so the POST of a beacon is taken like a GET. It runs on the main loop, which lets
  // on_report use the App and GTK directly.
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                     gpointer self) {
    auto* s = static_cast<PageServer*>(self);
    if (std::string(path) == "/report") {
      Report r;
      // libsoup passes a null table when the address has no query; the report is then empty, and a
      // test that reads a field with at() would throw.
      if (query != nullptr) {
        GHashTableIter it;
        gpointer k, v;
        g_hash_table_iter_init(&it, query);
        while (g_hash_table_iter_next(&it, &k, &v)) {
          r[static_cast<const char*>(k)] = static_cast<const char*>(v);
        }
      }
      soup_server_message_set_status(msg, 204, nullptr);
      if (s->on_report) s->on_report(r);
      return;
    }
    auto found = s->pages_.find(path);
    if (found == s->pages_.end()) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    // SOUP_MEMORY_COPY gives libsoup its own copy of the body, so the answer doesn't depend on the
    // string in pages_ while it is being sent or held back.
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, found->second.data(),
                                     found->second.size());
    // A delayed page has its full answer prepared first and is then paused, so the client sees
    // nothing until the timer resumes it. With slow("/app.html", 8000), the load stays pending for
    // about eight seconds.
    if (auto delay = s->delays_.find(path); delay != s->delays_.end()) {
      soup_server_message_pause(msg);
      // The record goes into held_ with source 0, because the timer needs the record's address and
      // the record needs the timer's id. Holding it by unique_ptr keeps that address fixed when
      // the vector grows.
      auto& held = s->held_.emplace_back(std::make_unique<Held>(Held{s, msg, 0}));
      held->source = g_timeout_add(
          static_cast<guint>(delay->second),
          [](gpointer data) -> gboolean {
            auto* h = static_cast<Held*>(data);
            soup_server_message_unpause(h->msg);
            // This destroys h itself, so nothing may use h afterwards. Returning G_SOURCE_REMOVE
            // then ends the timer whose id went away with the record.
            std::erase_if(h->server->held_, [h](const auto& p) { return p.get() == h; });
            return G_SOURCE_REMOVE;
          },
          held.get());
    }
  }

  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::map<std::string, std::string> pages_;
  std::map<std::string, int> delays_;
  // One paused answer: what the timer needs to resume it, and the timer's id, so that the
  // destructor can cancel it.
  struct Held {
    PageServer* server;
    SoupServerMessage* msg;
    guint source;
  };
  std::vector<std::unique_ptr<Held>> held_;
};

// Report helper every test page carries.
constexpr char kReportScript[] = R"(<script>
function report(fields) {
  // A beacon still goes out when the document is being replaced.
  navigator.sendBeacon("/report?" + new URLSearchParams(fields).toString());
}
</script>)";

// What the harness keeps of a call. The fields are copies, so tests can read them after run() has
// returned and the Invoke is gone; bytes is true when the payload held Bytes and not Json.
struct Call {
  std::string command;
  OriginKind origin;
  std::string url;
  std::string window;
  bool bytes;
};

// The application under test: the product's context (real permissions and embedded files)
// with the main window pointed at a test page, private folders, and a dispatcher that records.
class Harness {
 public:
  // Points the XDG folders at a fresh temporary root before anything starts GTK, since GLib reads
  // these variables once and remembers the result. The subfolders carry the variables' own names,
  // so a test finds the data folder at root() / "XDG_DATA_HOME".
  explicit Harness(bool dev_build = false) {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/tovina-gtk-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const std::filesystem::path p = root_ / var;
      std::filesystem::create_directories(p);
      setenv(var, p.c_str(), 1);
    }
    auto ctx = manifest::build_context_for(false);
    if (!ctx) {
      ADD_FAILURE() << ctx.error();
      return;
    }
    context = std::move(*ctx);
    if (dev_build) {
      // The test server stands in for the development server, whose origin is local.
      context.dev_build = true;
      // The server member is built before this body runs, so its port is already known. A window
      // address such as "index.html" then resolves to the test server's /index.html, and its calls
      // count as local.
      context.config.build.dev_url = server.base() + "/";
    }
  }
  // Errors are collected in ec and dropped, so an entry that can't be removed doesn't throw out of
  // the destructor. The body runs before the members are destroyed, so running_ still exists while
  // the folder is being removed.
  ~Harness() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Builds and runs; `ready` runs once the main window exists. Fails the test on time-out.
  int run(std::function<void(App&)> ready, int timeout_ms = 60000) {
    // Everything a test sets on the harness, such as plugins, context and dispatch, has to be in
    // place before this point or be read later through this. The plug-ins are moved out, so a
    // Harness is good for one run.
    Registrations registrations;
    registrations.plugins = std::move(plugins);
    registrations.dispatcher = [this](App&, Invoke& call) {
      // Recording comes before the test's own dispatch, so calls also holds those that dispatch
      // declines by returning false, and the current call is already counted when dispatch runs.
      // Without a dispatch function, the call is answered with null.
      calls.push_back({call.command, call.origin.kind, call.origin.url, call.window_label,
                       std::holds_alternative<Bytes>(call.payload)});
      if (dispatch) return dispatch(call);
      call.responder.resolve(nullptr);
      return true;
    };
    registrations.setup = [this, ready, timeout_ms](App& app) -> Result<void> {
      // app_ is set first because ready, the time-out and app() all go through it.
      app_ = &app;
      // The clock starts in the setup hook, so the time spent in build() doesn't count towards
      // timeout_ms.
      g_timeout_add(timeout_ms, &Harness::on_timeout, this);
      ready(app);
      // Returned after ready has run, so even a test that makes the setup fail can look at the app
      // first. The default value is success.
      return setup_result;
    };
    registrations.menu_listeners.push_back(
        [this](App&, const MenuEvent& e) { menu_events.push_back(e.id); });
    BuildOptions options;
    options.extension_dir = TOVINA_EXTENSION_DIR;
    auto built = build(std::move(registrations), manifest::describe(context), options);
    if (!built) {
      // A failed build gives -1, which differs from the exit statuses used here (0, 1, 3 and 4).
      // running_ stays null, so relaunch_requested() answers false and app() must not be called.
      build_error = built.error();
      return -1;
    }
    // Kept in a member so that the App outlives run(): tests ask for windows and for the relaunch
    // flag after the loop has ended.
    running_ = std::move(*built);
    return running_->run([](App&, RunEvent) {});
  }

  App& app() { return *app_; }
  const std::filesystem::path& root() const { return root_; }
  bool relaunch_requested() const { return running_ && running_->relaunch_requested(); }

  // Members are destroyed in reverse order, so running_ goes first and the two servers last. The
  // app and the callbacks it holds are gone before the state they point to.
  PageServer server;
  PageServer other_origin;  // a second port: a different origin
  manifest::Context context;
  std::vector<Call> calls;
  std::vector<std::string> menu_events;
  std::function<bool(Invoke&)> dispatch;
  std::vector<std::unique_ptr<Plugin>> plugins;
  bool timed_out = false;
  std::string build_error;
  Result<void> setup_result;

 private:
  // Ends the loop with status 3 and sets timed_out, which the tests check before their other
  // results, so a hang is reported as a time-out and not as a list of wrong values.
  static gboolean on_timeout(gpointer self) {
    auto* h = static_cast<Harness*>(self);
    h->timed_out = true;
    h->app_->exit(3);
    return G_SOURCE_REMOVE;
  }

  std::filesystem::path root_;
  App* app_ = nullptr;
  std::unique_ptr<RunningApp> running_;
};

// Runs f once on the main loop after ms milliseconds. The function is boxed on the heap and
// belongs to the GLib source, whose destroy notify deletes it whether the timer fired or was
// removed first. Whatever f captures by reference must live until then; the tests get this by
// keeping such variables outside the blocking h.run().
void after(int ms, std::function<void()> f) {
  auto* boxed = new std::function<void()>(std::move(f));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Searches the process's top-level windows for an exact title and returns the last match, or null.
// With mapped set to false, it also finds a window that exists but isn't on screen yet, which the
// setup hook needs.
GtkWindow* toplevel_titled(const std::string& title, bool mapped = true) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(w);
    // Windows without a title return null here, and comparing a std::string with a null pointer is
    // undefined, so the null check has to come first.
    if (t != nullptr && title == t && (!mapped || gtk_widget_get_mapped(GTK_WIDGET(w)))) found = w;
  }
  // Frees the list alone; the windows in it are borrowed from GTK.
  g_list_free(all);
  return found;
}

// Loads one top page with a same-origin and a cross-origin frame, and each of the three documents
// reports whether it sees window.tovina. The interface must exist in the top document alone, so
// sharing its origin isn't enough for a frame.
TEST(GtkApp, RemoteIframeHasNoInterface) {
  Harness h;
  h.other_origin.page("/frame.html", std::string(kReportScript) +
                                         "<script>report({who: 'cross', tovina: typeof "
                                         "window.tovina});</script>");
  h.server.page("/frame.html", std::string(kReportScript) +
                                   "<script>report({who: 'same', tovina: typeof "
                                   "window.tovina});</script>");
  // The member names are sorted before they are joined, so the expected list doesn't depend on the
  // order in which the interface defines them.
  h.server.page("/top.html", std::string(kReportScript) +
                                 "<script>report({who: 'top', tovina: typeof window.tovina, "
                                 "invoke: typeof (window.tovina && window.tovina.core.invoke), "
                                 "members: Object.keys(window.tovina || {}).sort().join()});"
                                 "</script>"
                                 "<iframe src='/frame.html'></iframe>"
                                 "<iframe src='" +
                                 h.other_origin.base() + "/frame.html'></iframe>");
  h.context.config.windows.at(0).url = h.server.base() + "/top.html";
  std::map<std::string, PageServer::Report> seen;
  auto record = [&](const PageServer::Report& r) {
    // Keyed by document, so a repeated report doesn't count twice and the order of arrival doesn't
    // matter. The run ends at the third different name.
    seen[r.at("who")] = r;
    if (seen.size() == 3) h.app().exit(0);
  };
  h.server.on_report = record;
  h.other_origin.on_report = record;

  EXPECT_EQ(h.run([](App&) {}), 0);
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(seen["top"]["tovina"], "object");
  EXPECT_EQ(seen["top"]["invoke"], "function");
  EXPECT_EQ(seen["top"]["members"],
            "app,core,dpi,event,image,menu,mocks,path,tray,webview,webviewWindow,window");
  EXPECT_EQ(seen["same"]["tovina"], "undefined");
  EXPECT_EQ(seen["cross"]["tovina"], "undefined");
}

TEST(GtkApp, RemotePageCallsWhileTheShellNavigatesHomeAreRefused) {
  Harness h;
  // Keeps calling while the shell's navigation to the private scheme is under way, from a
  // timer the old document runs until the new one replaces it. (The page may not start that
  // navigation itself: the navigation rule refuses it.)
  h.server.page("/attack.html", std::string(kReportScript) + R"(<script>
let n = 0, refused = 0;
function probe() {
  // Every answer that lets a call through is told; of the refusals, one in 50, so that the
  // beacons do not flood the loop they are counted on.
  window.tovina.core.invoke("probe", { i: n++ }).then(
    () => report({ what: "resolved" }),
    (e) => { if (refused++ % 50 === 0) report({ what: "rejected", error: String(e) }); });
}
setInterval(() => { for (let k = 0; k < 4; k++) probe(); }, 1);
</script>)");
  h.context.config.windows.at(0).url = h.server.base() + "/attack.html";
  // The page reports refusal 0, 50, 100 and so on, so rejected counts a sample and is tested just
  // for being above zero. Answers that let a call through are all reported, so resolved can be
  // required to be exactly 0.
  int rejected = 0, resolved = 0;
  std::vector<std::string> errors;
  bool navigated = false;
  h.server.on_report = [&](const PageServer::Report& r) {
    // Once the remote page is calling, the shell sends the window home.
    if (!std::exchange(navigated, true)) {
      after(100, [&] { (void)h.app().get_window("main")->navigate("index.html"); });
    }
    if (r.at("what") == "resolved") {
      ++resolved;
    } else {
      ++rejected;
      if (errors.size() < 5) errors.push_back(r.at("error"));
    }
  };
  bool settings_page_called = false;
  // A local get_server_url call is the sign that the private page has loaded and is running its
  // script. If the navigation fails, it never comes, and the run ends by time-out.
  h.dispatch = [&](Invoke& call) {
    if (call.command == "get_server_url" && call.origin.kind == OriginKind::Local) {
      settings_page_called = true;
      // Stragglers of the old document get a moment to arrive before the end.
      after(1500, [&] { h.app().exit(0); });
    }
    call.responder.resolve(nullptr);
    return true;
  };

  // Watches every page message as it arrives, before the shell handles it: counts the calls of
  // the old page that arrive while the navigation to the private page is under way, the moment
  // in which an address read from the frame or the web view can already name the new page.
  struct Window {
    int stale_calls = 0;
  } window;
  // A class registers its signals when it is initialised, and no web view exists yet. Without this
  // reference, the lookup by name on the next line could find nothing.
  gpointer view_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  const guint signal = g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW);
  // An emission hook sees the signal on every web view, so it can be set before the window exists.
  // The lambda is a plain C callback without captures, which is why the counter is passed as a
  // data pointer. Returning TRUE keeps the hook installed; FALSE would remove it after one
  // message.
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint n, const GValue* params, gpointer data) -> gboolean {
        if (n < 2) return TRUE;
        auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&params[0]));
        auto* message = WEBKIT_USER_MESSAGE(g_value_get_object(&params[1]));
        GVariant* p = webkit_user_message_get_parameters(message);
        const char* view_uri = webkit_web_view_get_uri(view);
        if (p == nullptr || view_uri == nullptr) return TRUE;
        const char* command = nullptr;
        // The "&s" format borrows the string from the variant, so command must not be freed and is
        // valid as long as the message is.
        g_variant_get_child(p, 0, "&s", &command);
        if (std::string(command) == "probe" && webkit_web_view_is_loading(view)) {
          ++static_cast<Window*>(data)->stale_calls;
        }
        return TRUE;
      },
      &window, nullptr);

  EXPECT_EQ(h.run([](App&) {}), 0);
  // The hook points at a local variable, so it must be gone before the function returns; the class
  // reference is dropped after it.
  g_signal_remove_emission_hook(signal, hook);
  g_type_class_unref(view_class);
  ASSERT_FALSE(h.timed_out);
  EXPECT_TRUE(settings_page_called) << "the private page never loaded";
  EXPECT_GT(window.stale_calls, 0) << "no call arrived while the navigation was under way";
  for (const Call& c : h.calls) {
    EXPECT_NE(c.command, "probe") << "a remote call was dispatched, as from " << c.url;
  }
  EXPECT_EQ(resolved, 0);
  EXPECT_GT(rejected, 0);
  for (const std::string& e : errors) EXPECT_EQ(e, "Command probe not allowed by ACL");
}

TEST(GtkApp, LocalPageCallsReachTheDispatcherWithBytesAndJson) {
  Harness h(/*dev_build=*/true);
  // Starts eight calls at once. Promise.all keeps the results in the order of the list, whatever
  // order the answers arrive in. The three calls meant to fail turn their rejection into text
  // themselves, so a result that starts with "failed:" can only come from an unexpected failure.
  h.server.page("/index.html", std::string(kReportScript) + R"(<script>
const t = window.tovina;
Promise.all([
  t.core.invoke("echo", { text: "h\u00e9llo", n: 5, nested: { a: [1, null] } }),
  t.core.invoke("echo", new Uint8Array([0, 1, 254, 255])),
  t.core.invoke("echo", new Uint16Array([0x0201, 0xffff]).buffer),
  t.core.invoke("echo", new Uint8Array([9, 8, 7, 6, 5]).subarray(1, 3)),
  t.core.invoke("fail_me").then(() => "no", (e) => "rejected:" + JSON.stringify(e)),
  t.core.invoke("drop_me").then(() => "no", (e) => "dropped:" + e),
  t.app.getName(),
  t.core.invoke("plugin:window|set_title", { value: "x" }).then(() => "no", (e) => "rejected:" + e),
]).then((r) => report({ result: JSON.stringify(r) }),
        (e) => report({ result: "failed:" + e }));
</script>)");
  h.context.config.windows.at(0).url = "index.html";
  std::string result;
  h.server.on_report = [&](const PageServer::Report& r) {
    result = r.at("result");
    h.app().exit(0);
  };
  // The payload type is checked before the echo command, because echo is sent with both kinds.
  // Bytes are sent back as a JSON array of numbers, which lets the page show exactly which bytes
  // arrived.
  h.dispatch = [&](Invoke& call) {
    if (call.command == "fail_me") {
      call.responder.reject(Json{{"why", "asked"}});
    } else if (call.command == "drop_me") {
      // Taken and never answered: the page must not wait for ever.
    } else if (auto* bytes = std::get_if<Bytes>(&call.payload)) {
      call.responder.resolve(Json(*bytes));
    } else if (call.command == "echo") {
      call.responder.resolve(std::get<Json>(call.payload));
    } else {
      return false;
    }
    return true;
  };

  EXPECT_EQ(h.run([](App&) {}), 0);
  ASSERT_FALSE(h.timed_out);
  // Byte payloads follow memory, not elements: the 16-bit values 0x0201 and 0xffff arrive as 1, 2,
  // 255, 255 in little-endian order. subarray(1, 3) of 9, 8, 7, 6, 5 sends just its own range, 8
  // and 7, and not the whole buffer. Objects come back with their keys sorted, so n precedes text
  // although the page wrote text first.
  EXPECT_EQ(result,
            R"([{"n":5,"nested":{"a":[1,null]},"text":"héllo"},[0,1,254,255],[1,2,255,255],)"
            R"([8,7],"rejected:{\"why\":\"asked\"}","dropped:the call was dropped without an )"
            R"(answer","Tovina","rejected:Command )"
            R"(plugin:window|set_title not allowed by ACL"])");
  ASSERT_GE(h.calls.size(), 5u);
  for (const Call& c : h.calls) {
    EXPECT_EQ(c.origin, OriginKind::Local);
    EXPECT_EQ(c.url, h.server.base() + "/index.html");
    EXPECT_EQ(c.window, "main");
  }
  // The page issued the object call first and the Uint8Array call second, so these two entries
  // show both payload kinds under the same command.
  EXPECT_FALSE(h.calls[0].bytes);
  EXPECT_TRUE(h.calls[1].bytes);
}

// Each call names the document's address at the moment of the call, also after history
// changes, and again after a change back to an address seen before.
TEST(GtkApp, CallsFollowTheDocumentThroughHistoryChanges) {
  Harness h(/*dev_build=*/true);
  // Five steps with two calls each make ten calls. The 50 ms pause is there because history.back()
  // takes effect later, not within the call. Each call is awaited before the next, so calls and
  // seen fill in the same order and can be compared index by index.
  h.server.page("/index.html", std::string(kReportScript) + R"(<script>
const call = () => window.tovina.core.invoke("echo", { at: location.href });
(async () => {
  const steps = [() => {}, () => history.pushState({}, "", "/moved.html?a"),
                 () => history.replaceState({}, "", "/index.html"), () => history.back(),
                 () => history.pushState({}, "", "/moved.html?a")];
  for (const step of steps) {
    step();
    await new Promise((r) => setTimeout(r, 50));
    await call();
    await call();
  }
  report({ done: "1" });
})().catch((e) => report({ done: "failed:" + e }));
</script>)");
  h.context.config.windows.at(0).url = "index.html";
  std::string done;
  h.server.on_report = [&](const PageServer::Report& r) {
    done = r.at("done");
    h.app().exit(0);
  };
  std::vector<std::string> seen;  // the address the page saw when it called
  h.dispatch = [&](Invoke& call) {
    // The page sends location.href along, so its own view of the address can be set against the
    // one the shell attached to the same call.
    seen.push_back(std::get<Json>(call.payload).at("at").get<std::string>());
    call.responder.resolve(nullptr);
    return true;
  };

  EXPECT_EQ(h.run([](App&) {}), 0);
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(done, "1");
  ASSERT_EQ(h.calls.size(), 10u);
  ASSERT_EQ(seen.size(), 10u);
  for (std::size_t i = 0; i < h.calls.size(); ++i) {
    EXPECT_EQ(h.calls[i].origin, OriginKind::Local);
    EXPECT_EQ(h.calls[i].url, seen[i]) << "call " << i;
  }
  const std::string base = h.server.base();
  // Step s owns the calls 2s and 2s + 1. Calls 0 and 1 come from the first address, 2 and 3 follow
  // pushState, 4 and 5 replaceState, 6 and 7 back(), and 8 and 9 the second pushState. Call 8 thus
  // checks an address that was seen before, left and entered again.
  EXPECT_EQ(h.calls[0].url, base + "/index.html");
  EXPECT_EQ(h.calls[2].url, base + "/moved.html?a");
  EXPECT_EQ(h.calls[4].url, base + "/index.html");
  EXPECT_EQ(h.calls[8].url, base + "/moved.html?a");
}

TEST(GtkApp, PrintOpensThePrintDialog) {
  Harness h;
  h.server.page("/doc.html", std::string(kReportScript) +
                                 "<p>printable</p><script>report({ready: 1});</script>");
  h.context.config.windows.at(0).url = h.server.base() + "/doc.html";
  bool dialog = false, listed_by_x = false;
  // Declared outside the report handler because the polling goes on after that handler has
  // returned: the function schedules itself again through a reference to this variable.
  std::function<void()> poll;
  int tries = 0;
  h.server.on_report = [&](const PageServer::Report&) {
    auto main = h.app().get_window("main");
    ASSERT_TRUE(main->eval("window.print()").has_value());
    // The dialog runs its own loop; these timers still fire inside it.
    poll = [&]() {
      if (GtkWindow* w = toplevel_titled("Print")) {
        dialog = true;
        gchar* out = nullptr;
        // Asks the X server for its window tree, so the dialog is shown to exist there and not
        // merely in GTK's own list. The call blocks the main loop, but the answer comes from
        // another process, so it can't deadlock.
        if (g_spawn_command_line_sync("xwininfo -root -tree", &out, nullptr, nullptr, nullptr)) {
          listed_by_x = std::string(out).find("\"Print\"") != std::string::npos;
          g_free(out);
        }
        // Cancelling ends the dialog's own loop. The exit is asked for 300 ms later, so that the
        // dialog has time to unwind before the app closes its windows.
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        after(300, [&] { h.app().exit(0); });
        return;
      }
      // Polls every 100 ms for about 20 seconds. If the dialog never appears, the polling just
      // stops, and the harness's time-out ends the run.
      if (++tries < 200) after(100, poll);
    };
    after(100, poll);
  };

  EXPECT_EQ(h.run([](App&) {}), 0);
  ASSERT_FALSE(h.timed_out);
  EXPECT_TRUE(dialog);
  EXPECT_TRUE(listed_by_x);
}

// Expects the window's child to be a container with the menu bar directly inside it, and returns
// the labels of the bar's items from first to last. Without a menu bar, the result is empty. The
// child lists are freed, but the widgets are borrowed.
std::vector<std::string> menu_bar_titles(GtkWindow* window) {
  std::vector<std::string> titles;
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (!GTK_IS_MENU_BAR(c->data)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(c->data));
    for (GList* i = items; i != nullptr; i = i->next) {
      titles.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
    }
    g_list_free(items);
  }
  g_list_free(children);
  return titles;
}

// There is no window manager under Xvfb: focus the window directly, then type.
void press(GtkWindow* window, const char* keys) {
  // The search pattern is anchored at both ends, so a window whose title merely contains this one
  // isn't chosen. GLib splits the command by shell quoting rules but starts no shell. The call
  // blocks the main loop, so GTK handles the key press only after press() returns; callers have to
  // wait before they look for its effect.
  const std::string cmd = std::string("xdotool search --onlyvisible --name '^") +
                          gtk_window_get_title(window) + "$' windowfocus --sync sleep 0.5 key " +
                          keys;
  g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, nullptr, nullptr);
}

TEST(GtkApp, MenuAcceleratorReachesListenersAndSetMenuReplacesIt) {
  Harness h;
  h.server.page("/doc.html", "<p>menu</p>");
  h.context.config.windows.at(0).url = h.server.base() + "/doc.html";
  std::vector<std::string> default_titles, app_titles;
  const auto seen = [&](const char* id) {
    return std::find(h.menu_events.begin(), h.menu_events.end(), id) != h.menu_events.end();
  };
  // Presses the keys until the listener has the id; the X server may take a moment to give
  // the window the focus when the machine is busy.
  std::function<void(GtkWindow*, const char*, const char*, int, std::function<void()>)> until;
  // Tries are counted down to 1, so a value of 4 means at most four presses, 700 ms apart. After
  // the last one, next() runs even without the id, so a missing accelerator fails the checks below
  // and doesn't stall the run. The lambda refers to until itself, so the variable must outlive the
  // loop.
  until = [&](GtkWindow* w, const char* keys, const char* id, int tries,
              std::function<void()> next) {
    press(w, keys);
    after(700, [&, w, keys, id, tries, next] {
      if (seen(id) || tries <= 1) {
        next();
      } else {
        until(w, keys, id, tries - 1, next);
      }
    });
  };
  // The default titles are read before set_menu() and the new ones right after it, so the
  // replacement must be complete when the call returns. Print is waited for before quit is
  // pressed. Status 4 means that quit never arrived.
  const int status = h.run([&](App& app) {
    after(800, [&] {
      GtkWindow* w = toplevel_titled("Tovina");
      ASSERT_NE(w, nullptr);
      default_titles = menu_bar_titles(w);
      Menu menu;
      menu.entries.push_back({"File",
                              true,
                              {{"print", "Print main window", true, "CmdOrCtrl+P"},
                               {"quit", "Quit Tovina", true, "CmdOrCtrl+Q"}}});
      ASSERT_TRUE(app.set_menu(menu).has_value());
      app_titles = menu_bar_titles(w);
      until(w, "ctrl+p", "print", 4,
            [&, w] { until(w, "ctrl+q", "quit", 4, [&] { h.app().exit(seen("quit") ? 0 : 4); }); });
    });
  });
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(default_titles, (std::vector<std::string>{"File", "Edit"}));
  EXPECT_EQ(app_titles, (std::vector<std::string>{"File"}));
  ASSERT_FALSE(h.menu_events.empty());
  // A repeated press can record the same id twice, so the test checks the first and last events
  // and that nothing else occurs, not an exact list.
  EXPECT_EQ(h.menu_events.front(), "print");
  EXPECT_EQ(h.menu_events.back(), "quit");
  for (const std::string& id : h.menu_events) EXPECT_TRUE(id == "print" || id == "quit") << id;
}

TEST(GtkApp, InvalidAcceleratorFailsSetMenuAndKeepsTheMenu) {
  Harness h;
  h.server.page("/doc.html", "<p>menu</p>");
  h.context.config.windows.at(0).url = h.server.base() + "/doc.html";
  Result<void> set;
  std::vector<std::string> titles;
  h.run([&](App& app) {
    Menu menu;
    menu.entries.push_back({"Broken", true, {{"x", "X", true, "CmdOrCtrl+Nope"}}});
    set = app.set_menu(menu);
    // The setup hook runs after the windows are created but perhaps before they are on screen, so
    // the search must not insist on a mapped window.
    GtkWindow* w = toplevel_titled("Tovina", /*mapped=*/false);
    if (w != nullptr) titles = menu_bar_titles(w);
    app.exit(0);
  });
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error(), "invalid accelerator `CmdOrCtrl+Nope`: unknown key `Nope`");
  // The bar still has its default titles, so a menu with a bad accelerator must be refused before
  // the old one is taken down.
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit"}));
}

}  // namespace
}  // namespace tovina::webview::gtk

namespace tovina::webview::gtk {
namespace {

TEST(GtkApp, MainWindowDefinitionIsHonoured) {
  Harness h;  // the product's own window definition, on the embedded settings page
  // Starting from failures makes a step that never ran visible in the assertions, instead of
  // passing for an empty but successful result.
  Result<WindowState> at_start = fail("not run"), after_shrink = fail("not run"),
                      after_close = fail("not run");
  Result<void> eval_after_close = fail("not run");
  int status = -1;
  std::string url_at_start;
  status = h.run([&](App& app) {
    after(1000, [&] {
      auto main = app.get_window("main");
      at_start = main->state();
      url_at_start = main->url();
      gtk_window_resize(toplevel_titled("Tovina"), 100, 100);
      // main is a local variable of the outer callback, which has returned by the time this timer
      // fires, so the handle is captured by value. The copy is also what keeps it usable after the
      // window is destroyed.
      after(700, [&, main] {
        after_shrink = main->state();
        // Gone at once, as when the user's close has gone through: the loop is told to end,
        // and the handle stays usable but refuses every operation.
        gtk_widget_destroy(GTK_WIDGET(toplevel_titled("Tovina")));
        eval_after_close = main->eval("window.print()");
        after_close = main->state();
      });
    });
  });
  ASSERT_FALSE(h.timed_out);
  ASSERT_TRUE(at_start.has_value()) << at_start.error();
  EXPECT_EQ(at_start->title, "Tovina");
  EXPECT_EQ(url_at_start, "tovina://localhost/index.html");
  EXPECT_EQ(at_start->inner_size.width, 1400u);
  EXPECT_EQ(at_start->inner_size.height, 900u);
  // Centred on the 1920 x 1200 screen of the test's X server.
  EXPECT_EQ(at_start->outer_position.x, (1920 - 1400) / 2);
  // With the expected size, the window stands at x = (1920 - 1400) / 2 = 260 and y = (1200 - 900)
  // / 2 = 150.
  EXPECT_EQ(at_start->outer_position.y, (1200 - 900) / 2);
  EXPECT_TRUE(at_start->visible);
  EXPECT_TRUE(at_start->resizable);
  EXPECT_TRUE(at_start->decorated);
  EXPECT_FALSE(at_start->fullscreen);
  EXPECT_EQ(at_start->scale_factor, 1.0);
  ASSERT_TRUE(at_start->theme.has_value());
  ASSERT_TRUE(after_shrink.has_value());
  // The resize asked for 100 x 100, so 900 x 600 is the minimum size taking effect.
  EXPECT_EQ(after_shrink->inner_size.width, 900u);
  EXPECT_EQ(after_shrink->inner_size.height, 600u);
  // Nothing in this test calls exit(): destroying the last window has to end the loop by itself,
  // with status 0.
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(after_close.has_value());
  EXPECT_EQ(after_close.error(), "failed to send message to the webview");
  ASSERT_FALSE(eval_after_close.has_value());
  EXPECT_EQ(eval_after_close.error(), "failed to send message to the webview");
}

// Records when the loop's end reaches the plug-ins, and how many windows are open then.
class ExitRecorder final : public Plugin {
 public:
  // Writes into the test's own list, where the page's events are recorded as well, so the order
  // between the two can be checked. The list is held by reference and must live until run() has
  // returned.
  explicit ExitRecorder(std::vector<std::string>& events) : events_(events) {}
  std::string name() const override { return "exit-recorder"; }
  Result<void> initialize(App&, std::string_view) override { return {}; }
  std::string init_script() const override { return {}; }
  void handle(App&, std::string_view, Invoke& call) override { call.responder.reject("no"); }
  void on_exit(App& app) override {
    // The number of open windows is part of the entry, which shows whether plug-ins are told
    // before or after the windows close.
    events_.push_back("on_exit with " + std::to_string(app.windows().size()) + " window(s)");
  }

 private:
  std::vector<std::string>& events_;
};

// A relaunch asked for by a worker right after it answered the page: the page takes the
// answer and its own reaction runs (it calls back) before the windows close; then the loop
// ends through the normal exit path, plug-ins told first, windows closed, status 0.
TEST(GtkApp, RelaunchFromAWorkerAnswersThePageFirstThenEndsTheLoop) {
  Harness h(/*dev_build=*/true);
  h.server.page("/index.html", R"(<script>
const t = window.tovina;
t.core.invoke("update").then((v) => t.core.invoke("seen", { value: v }));
</script>)");
  h.context.config.windows.at(0).url = "index.html";
  std::vector<std::string> events;
  h.plugins.push_back(std::make_unique<ExitRecorder>(events));
  // Atomic because the worker thread would write it while the test reads it on the main thread.
  std::atomic<bool> worker_came_back{false};
  h.dispatch = [&](Invoke& call) {
    if (call.command == "update") {
      // The Invoke is valid during the dispatch alone, so the worker takes its own copy of the
      // responder; mutable lets it answer through that copy. The answer must come before
      // relaunch(), which doesn't return to a worker: the line after it is there to prove that.
      h.app().runtime().spawn([&, responder = call.responder]() mutable {
        responder.resolve("2.0.0");
        h.app().relaunch();
        worker_came_back = true;
      });
    } else if (call.command == "seen") {
      events.push_back("page saw " + std::get<Json>(call.payload).value("value", ""));
      call.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  };
  const int status = h.run([](App&) {});
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(h.relaunch_requested());
  // The page receives "2.0.0" and sends it back in its second call, which gives the first entry.
  // The second entry follows while one window is still open, so the plug-ins are told between the
  // page's reaction and the closing of the windows.
  EXPECT_EQ(events, (std::vector<std::string>{"page saw 2.0.0", "on_exit with 1 window(s)"}));
  EXPECT_EQ(h.app().get_window("main"), nullptr) << "run() closes the windows before it returns";
  EXPECT_FALSE(worker_came_back) << "the worker stays parked";
}

TEST(GtkApp, IncognitoWindowKeepsTheBridgeAndTheScheme) {
  Harness h(/*dev_build=*/true);
  h.server.page("/private.html", std::string(kReportScript) + R"(<script>
window.tovina.core.invoke("echo", { ok: 1 }).then(
  (v) => report({ result: JSON.stringify(v) }), (e) => report({ result: "rejected:" + e }));
</script>)");
  h.context.config.windows.at(0).url = "private.html";
  h.context.config.windows.at(0).incognito = true;
  std::string result;
  h.server.on_report = [&](const PageServer::Report& r) {
    result = r.at("result");
    h.app().exit(0);
  };
  // Sends the arguments back unchanged, so {"ok":1} at the page proves the whole way there and
  // back: the call left an incognito window, and the answer found the same document.
  h.dispatch = [](Invoke& call) {
    call.responder.resolve(std::get<Json>(call.payload));
    return true;
  };
  EXPECT_EQ(h.run([](App&) {}), 0);
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(result, R"({"ok":1})");
}

}  // namespace
}  // namespace tovina::webview::gtk

namespace tovina::webview::gtk {
namespace {

// A plug-in that records the configuration it is given and returns whatever outcome the test
// chose. It writes through a pointer to the test's string, so the result can be read even when the
// build fails and the plug-in is gone.
class ProbePlugin final : public Plugin {
 public:
  ProbePlugin(std::string* seen_config, Result<void> outcome)
      : seen_config_(seen_config), outcome_(std::move(outcome)) {}
  std::string name() const override { return "probe"; }
  Result<void> initialize(App&, std::string_view config_json) override {
    *seen_config_ = std::string(config_json);
    return outcome_;
  }
  // Adds its mark to window.__order, to which the injected script adds too, so the final string
  // shows who ran first. The guard skips documents that have no interface.
  std::string init_script() const override {
    return "if (window.tovina) window.tovina.probe = { order: window.__order = "
           "(window.__order || '') + 'plugin' };";
  }
  void handle(App&, std::string_view, Invoke& call) override { call.responder.resolve("probed"); }

 private:
  std::string* seen_config_;
  Result<void> outcome_;
};

TEST(GtkApp, PluginScriptsRunAfterTheInterfaceAndTheInjectedScripts) {
  Harness h;
  // Differs from the empty string that a plug-in without a manifest section receives, so the check
  // below also proves that initialize() was called.
  std::string seen_config = "not called";
  h.plugins.push_back(std::make_unique<ProbePlugin>(&seen_config, Result<void>{}));
  h.context.injected_scripts = {
      "window.__order = (window.__order || '') + "
      "(typeof window.tovina) + ',';"};
  h.server.page("/frame.html", std::string(kReportScript) +
                                   "<script>report({who: 'frame', order: String(window.__order)});"
                                   "</script>");
  h.server.page("/top.html", std::string(kReportScript) +
                                 "<script>report({who: 'top', order: window.__order, probe: "
                                 "typeof window.tovina.probe});</script>"
                                 "<iframe src='/frame.html'></iframe>");
  h.context.config.windows.at(0).url = h.server.base() + "/top.html";
  std::map<std::string, PageServer::Report> seen;
  h.server.on_report = [&](const PageServer::Report& r) {
    seen[r.at("who")] = r;
    if (seen.size() == 2) h.app().exit(0);
  };
  EXPECT_EQ(h.run([](App&) {}), 0);
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(seen_config, "") << "the manifest has no section for this plug-in";
  // The injected script finds the interface already there and writes "object,", and the plug-in
  // then appends "plugin". In the other order, the string would begin with "plugin"; without the
  // interface, it would begin with "undefined".
  EXPECT_EQ(seen["top"]["order"], "object,plugin");
  EXPECT_EQ(seen["top"]["probe"], "object");
  // String(undefined) gives "undefined", so neither script ran in the frame, although it has the
  // same origin as the top page.
  EXPECT_EQ(seen["frame"]["order"], "undefined");
}

TEST(GtkApp, PluginInitialisationFailureFailsTheBuild) {
  Harness h;
  std::string seen_config;
  h.plugins.push_back(std::make_unique<ProbePlugin>(&seen_config, fail("probe is misconfigured")));
  // The section reaches the plug-in as the same JSON text. It is checked even though the build
  // fails, since initialize() stores it before returning the failure.
  h.context.config.plugins.emplace_back("probe", R"({"a":1})");
  bool setup_ran = false;
  EXPECT_EQ(h.run([&](App&) { setup_ran = true; }), -1);
  EXPECT_FALSE(setup_ran);
  EXPECT_EQ(seen_config, R"({"a":1})");
  EXPECT_EQ(h.build_error, "probe is misconfigured");
}

}  // namespace
}  // namespace tovina::webview::gtk

namespace tovina::webview::gtk {
namespace {

TEST(GtkApp, FailedSetupEndsTheProcessWithStatusOneAndItsReport) {
  Harness h;
  h.server.page("/doc.html", "<p>doc</p>");
  h.context.config.windows.at(0).url = h.server.base() + "/doc.html";
  h.setup_result = fail("menu could not be set");
  bool main_existed_for_setup = false;
  // Started just before run() and read just after it, so that the assertion messages themselves
  // aren't swallowed. The check searches for the line instead of comparing the whole text, because
  // GTK and WebKit may write warnings of their own.
  testing::internal::CaptureStderr();
  const int status =
      h.run([&](App& app) { main_existed_for_setup = app.get_window("main") != nullptr; });
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(main_existed_for_setup) << "windows are created before the setup hook";
  EXPECT_NE(err.find("Tovina Desktop setup failed: menu could not be set\n"), std::string::npos)
      << err;
}

}  // namespace
}  // namespace tovina::webview::gtk

namespace tovina::webview::gtk {
namespace {

// Gives an empty string when the file can't be read, so callers can poll for a file that doesn't
// exist yet. The text ends at the first NUL byte.
std::string read_file(const std::filesystem::path& p) {
  gchar* text = nullptr;
  if (!g_file_get_contents(p.c_str(), &text, nullptr, nullptr)) return {};
  std::string out(text);
  g_free(text);
  return out;
}

// Every widget under the shell's windows for which pred holds, in tree order.
void collect(GtkWidget* w, const std::function<bool(GtkWidget*)>& pred,
             std::vector<GtkWidget*>& out) {
  if (pred(w)) out.push_back(w);
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l != nullptr; l = l->next) collect(GTK_WIDGET(l->data), pred, out);
    g_list_free(children);
  }
}

std::vector<GtkWidget*> widgets_where(const std::function<bool(GtkWidget*)>& pred) {
  std::vector<GtkWidget*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) collect(GTK_WIDGET(l->data), pred, out);
  g_list_free(all);
  return out;
}

// The labels of the permission questions on show.
std::vector<std::string> permission_questions() {
  std::vector<std::string> out;
  for (GtkWidget* w : widgets_where([](GtkWidget* w) {
         return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) &&
                std::string(gtk_label_get_text(GTK_LABEL(w))).find(" wants to ") !=
                    std::string::npos;
       })) {
    out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  }
  return out;
}

// The button of the bar on show that carries the label.
GtkWidget* bar_button(const std::string& label) {
  // The button must sit inside an info bar, so one with the same label elsewhere in the window
  // isn't taken for the answer to a question. The label's null check comes before the comparison
  // for the same reason as with titles. Gives null when there is no such button.
  auto found = widgets_where([&](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_mapped(w) &&
           gtk_widget_get_ancestor(w, GTK_TYPE_INFO_BAR) != nullptr &&
           gtk_button_get_label(GTK_BUTTON(w)) != nullptr &&
           label == gtk_button_get_label(GTK_BUTTON(w));
  });
  return found.empty() ? nullptr : found.front();
}

// Polls every `every_ms` until pred holds, then runs then(); fails the test after `tries`.
void when(std::function<bool()> pred, std::function<void()> then, int tries = 100,
          int every_ms = 100) {
  // The condition is tested at once, without a first delay. The defaults allow 101 tests over
  // about ten seconds. then() runs after a failure as well, so the test still reaches its exit()
  // and doesn't wait for the time-out.
  if (pred()) return then();
  if (tries == 0) {
    ADD_FAILURE() << "the awaited state never came";
    return then();
  }
  // Each round moves the two functions on to the next one, which needs a mutable lambda; after
  // that, this timer's copies are empty.
  after(every_ms, [pred = std::move(pred), then = std::move(then), tries, every_ms]() mutable {
    when(std::move(pred), std::move(then), tries - 1, every_ms);
  });
}

std::string host_and_port(const std::string& base) {
  return base.substr(base.find("//") + 2);
}

TEST(GtkApp, APermissionIsJudgedByTheDocumentThatAsksNotByTheAddressBeingLoaded) {
  Harness h;
  // The user allowed the server (A) their location. A page of another origin (B) is shown;
  // the shell starts loading A, whose answer is slow, and B asks while A is still on its way.
  const std::filesystem::path store =
      h.root() / "XDG_DATA_HOME" / "com.tovina.desktop" / "permissions.json";
  std::filesystem::create_directories(store.parent_path());
  const std::string allowed =
      "{\"origins\": {\"" + h.server.base() + "\": {\"location\": \"allow\"}}}\n";
  ASSERT_TRUE(g_file_set_contents(store.c_str(), allowed.c_str(), -1, nullptr));
  h.server.page("/app.html", "<p>the server</p>");
  // Eight seconds is far longer than the steps that follow: the request for the location comes 500
  // ms after the navigation starts, and Deny is pressed 1.5 seconds after the question is seen.
  // The new page is therefore still pending when the answer is given.
  h.server.slow("/app.html", 8000);
  h.other_origin.page("/b.html",
                      std::string(kReportScript) + "<script>report({ready: 1});</script>");
  h.context.config.windows.at(0).url = h.other_origin.base() + "/b.html";

  std::vector<std::string> answers;
  std::vector<std::string> asked;
  h.other_origin.on_report = [&](const PageServer::Report& r) {
    if (r.contains("ready")) {
      auto main = h.app().get_window("main");
      (void)main->navigate(h.server.base() + "/app.html");
      after(500, [&, main] {
        (void)main->eval(
            "navigator.geolocation.getCurrentPosition("
            "() => report({location: 'granted'}),"
            "(e) => report({location: e.code === e.PERMISSION_DENIED ? 'denied' : "
            "'granted, then ' + e.message}));");
        // The question stands, naming the page that asked; its Deny is the user's answer.
        when([] { return !permission_questions().empty(); },
             [&] {
               asked = permission_questions();
               after(1500, [] {
                 if (GtkWidget* deny = bar_button("Deny")) gtk_button_clicked(GTK_BUTTON(deny));
               });
             });
      });
    }
    if (r.contains("location")) {
      answers.push_back(r.at("location"));
      after(300, [&] { h.app().exit(0); });
    }
  };

  EXPECT_EQ(h.run([](App&) {}), 0);
  ASSERT_FALSE(h.timed_out);
  // If the stored grant had been applied to the address being loaded, the answer would have been
  // "granted", with no question. One "denied" shows that the page still on display was judged.
  EXPECT_EQ(answers, std::vector<std::string>{"denied"});
  EXPECT_EQ(asked, std::vector<std::string>{host_and_port(h.other_origin.base()) +
                                            " wants to know your location."});
  // The grant for A stands; the answer is B's.
  EXPECT_EQ(read_file(store).find(h.server.base()) != std::string::npos, true);
  EXPECT_NE(
      read_file(store).find("\"" + h.other_origin.base() + "\": {\n      \"location\": \"deny\""),
      std::string::npos)
      << read_file(store);
}

TEST(GtkApp, OneAnswerSettlesEveryWaitingQuestionItCoversAndAWindowHoldsAFew) {
  Harness h;
  // Five documents of one page ask for the location at once.
  h.server.page("/frame.html", std::string(kReportScript) + R"(<script>
navigator.geolocation.getCurrentPosition(
    () => report({location: "granted"}),
    (e) => report({location: e.code === e.PERMISSION_DENIED ? "denied" : "granted"}));
</script>)");
  std::string frames;
  for (int i = 0; i < 5; ++i) frames += "<iframe src='/frame.html'></iframe>";
  h.server.page("/page.html", frames);
  h.context.config.windows.at(0).url = h.server.base() + "/page.html";

  std::vector<std::string> before_answer, after_answer;
  std::vector<std::string> questions_shown, questions_left;
  // Divides the reports by time: those received before the click go into one list, later ones into
  // the other. It is set before the button is pressed, so an answer that arrives at once lands on
  // the right side.
  bool answered = false;
  h.server.on_report = [&](const PageServer::Report& r) {
    (answered ? after_answer : before_answer).push_back(r.at("location"));
  };
  h.run([&](App&) {
    when([] { return !permission_questions().empty(); },
         [&] {
           // Time for every request to arrive, and for the bar to take input.
           after(1500, [&] {
             questions_shown = permission_questions();
             answered = true;
             if (GtkWidget* allow = bar_button("Allow")) gtk_button_clicked(GTK_BUTTON(allow));
             after(1500, [&] {
               questions_left = permission_questions();
               h.app().exit(0);
             });
           });
         });
  });
  ASSERT_FALSE(h.timed_out);
  // Three requests are waiting, yet one question is shown, since they come from the same origin
  // and ask for the same thing. Five requests less the two refused leave the three that are
  // granted below.
  EXPECT_EQ(questions_shown, std::vector<std::string>{host_and_port(h.server.base()) +
                                                      " wants to know your location."});
  // Three waited and took the one answer; the two beyond them were refused at once.
  EXPECT_EQ(before_answer, (std::vector<std::string>{"denied", "denied"}));
  EXPECT_EQ(after_answer, (std::vector<std::string>{"granted", "granted", "granted"}));
  EXPECT_TRUE(questions_left.empty()) << questions_left.front();
}

// Clicks the middle of the window with that title, as the user would.
void click_window(const std::string& title) {
  // xdotool puts the window found by the search in place of %1, and 400 300 counts from that
  // window's top left corner. The opener page's button fills the whole view, so the point lands on
  // it. A real click is used because WebKit lets a page open a window on a user's action.
  const std::string command = "xdotool search --onlyvisible --name '^" + title +
                              "$' windowfocus --sync mousemove --window %1 400 300 click 1";
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
}

TEST(GtkApp, AChildWindowNeverCarriesTheInterfaceNotEvenAtFirst) {
  Harness h;
  h.server.page("/child.html", "<p>child</p>");
  h.server.page("/opener.html", std::string(kReportScript) + R"(<body style="margin:0">
<button id="b" style="width:100vw;height:100vh">open</button><script>
report({opener: typeof window.tovina});
document.getElementById("b").onclick = () => {
  const popup = window.open("/child.html", "_blank", "width=400,height=300");
  report({at_once: typeof popup.tovina});
  setTimeout(() => report({later: typeof popup.tovina}), 1000);
};
</script></body>)");
  h.context.config.windows.at(0).url = h.server.base() + "/opener.html";
  std::map<std::string, std::string> seen;
  h.server.on_report = [&](const PageServer::Report& r) {
    // Every report carries one field with its own name, so they can all be merged into a single
    // map.
    for (const auto& [k, v] : r) seen[k] = v;
    if (r.contains("opener")) after(500, [] { click_window("Tovina"); });
    if (r.contains("later")) h.app().exit(0);
  };
  h.run([](App&) {});
  ASSERT_FALSE(h.timed_out);
  EXPECT_EQ(seen["opener"], "object");
  EXPECT_EQ(seen["at_once"], "undefined");
  EXPECT_EQ(seen["later"], "undefined");
}

// Entries below root (root included) that anyone but their owner may enter or read, except
// `except`; symbolic links are passed over.
std::vector<std::string> open_to_others(const std::filesystem::path& root,
                                        const std::filesystem::path& except = {}) {
  std::vector<std::string> wide;
  auto check = [&](const std::filesystem::path& p) {
    struct stat st {};
    // lstat looks at the entry itself and not at a link's target. An entry that has disappeared in
    // the meantime is passed over, which can happen because WebKit keeps working in these folders
    // during the check.
    if (p == except || ::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    // Any bit outside the limit counts: 0644 on a file leaves 0044, and 0755 on a folder leaves
    // 0055. A file with mode 0700 is listed too, since an execute bit is beyond 0600.
    const mode_t limit = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777 & ~limit) != 0) wide.push_back(p.string());
  };
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return wide;
  check(root);
  // The walk advances through increment(ec), so a folder that vanishes midway ends it quietly
  // instead of throwing. The entries found up to then are still returned.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    check(it->path());
  }
  return wide;
}

// Gives 0 when the entry doesn't exist, a value none of the callers expect, so a missing file
// fails the comparison.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A page that keeps things in WebKit's storage and cache, and says when it has.
constexpr char kStoringPage[] = R"(<script>
localStorage.setItem("draft", "x".repeat(1000));
const open = indexedDB.open("orders", 1);
open.onupgradeneeded = () => open.result.createObjectStore("o");
open.onsuccess = async () => {
  const tx = open.result.transaction("o", "readwrite");
  tx.objectStore("o").put("order 42", 1);
  await new Promise((r) => (tx.oncomplete = r));
  const cache = await caches.open("v1");
  await cache.put("/item", new Response("cached"));
  report({stored: 1});
};
</script>)";

struct StoredModes {
  std::vector<std::string> data_wide, cache_wide;
};

// Runs the storing page; what is open to others while the shell still runs.
StoredModes run_storing_page(Harness& h, const std::filesystem::path& data,
                             const std::filesystem::path& cache,
                             const std::filesystem::path& except) {
  h.server.page("/store.html", std::string(kReportScript) + kStoringPage);
  h.context.config.windows.at(0).url = h.server.base() + "/store.html";
  StoredModes seen;
  // The modes are read while the app is still running, before exit(), so the result is about how
  // WebKit creates its files and not about tidying up at the end. seen can be captured by
  // reference because h.run() blocks until the loop is over.
  h.server.on_report = [&](const PageServer::Report&) {
    // The network process writes a moment after the page's promise settles.
    after(1000, [&] {
      seen.data_wide = open_to_others(data, except);
      seen.cache_wide = open_to_others(cache, except);
      h.app().exit(0);
    });
  };
  h.run([](App&) {});
  // ASSERT_FALSE returns without a value and can't be used in a function that returns one. With
  // EXPECT_FALSE, the failure is recorded and the partial result goes back to the caller.
  EXPECT_FALSE(h.timed_out);
  return seen;
}

TEST(GtkApp, WhatWebKitStoresIsPrivateFromTheStartAndOldDataIsNotWalkedAgain) {
  Harness h;
  const auto data = h.root() / "XDG_DATA_HOME" / "com.tovina.desktop";
  const auto cache = h.root() / "XDG_CACHE_HOME" / "com.tovina.desktop";
  // A shell before this one narrowed the trees and left its marker; a file made since by
  // someone else with a wider mode stays as it is, since nothing walks the trees any more.
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(cache);
  ASSERT_TRUE(g_file_set_contents((data / ".private-modes").c_str(), "", 0, nullptr));
  ::chmod((data / ".private-modes").c_str(), 0600);
  const auto old_file = cache / "left-by-hand.txt";
  ASSERT_TRUE(g_file_set_contents(old_file.c_str(), "x", 1, nullptr));
  ::chmod(old_file.c_str(), 0644);

  // The file left with mode 0644 is exempt from the check, as it is meant to stay that way.
  // Everything else in the two trees must be private although nothing walked them.
  const StoredModes seen = run_storing_page(h, data, cache, old_file);
  EXPECT_EQ(seen.data_wide, std::vector<std::string>{});
  EXPECT_EQ(seen.cache_wide, std::vector<std::string>{});
  // WebKit did make its storage there, so the modes above are of what it made.
  std::size_t made = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(data);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    ++made;
  }
  // The marker written above is one of the entries counted, so the limit is set high enough to
  // demand several more that came from the run itself.
  EXPECT_GT(made, 4u);
  EXPECT_EQ(mode_of(old_file), 0644u);
}

TEST(GtkApp, TheFirstStartNarrowsWhatAnEarlierShellLeftAndSaysSo) {
  Harness h;
  const auto data = h.root() / "XDG_DATA_HOME" / "com.tovina.desktop";
  const auto cache = h.root() / "XDG_CACHE_HOME" / "com.tovina.desktop";
  // There is no marker this time. The folders are opened to 0755 and a cache file to 0644 after
  // creation, so the starting modes don't depend on the test's umask.
  std::filesystem::create_directories(data / "storage" / "old");
  std::filesystem::create_directories(cache);
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "storage").c_str(), 0755);
  ::chmod((data / "storage" / "old").c_str(), 0755);
  const auto old_file = cache / "old-cache-entry";
  ASSERT_TRUE(g_file_set_contents(old_file.c_str(), "x", 1, nullptr));
  ::chmod(old_file.c_str(), 0644);

  // Nothing is exempt here: the old entries have to be narrowed along with whatever WebKit adds
  // during the run.
  const StoredModes seen = run_storing_page(h, data, cache, {});
  EXPECT_EQ(seen.data_wide, std::vector<std::string>{});
  EXPECT_EQ(seen.cache_wide, std::vector<std::string>{});
  EXPECT_EQ(mode_of(old_file), 0600u);
  // The marker's presence tells the next start that the trees have been dealt with; mode_of()
  // would give 0 if it had not been written.
  EXPECT_EQ(mode_of(data / ".private-modes"), 0600u);
}

// A real click in the middle of the widget, through the X server, as the user's.
void click_widget(GtkWidget* w) {
  // Adds up three parts: the window's place on the screen, the widget's place in the window, and
  // half the widget's size. For a window at 260, 150 and a button of 80 x 30 at 10, 20 inside it,
  // the click goes to 310, 185. The widget must be on screen, or its window has no origin to ask
  // for.
  GtkWidget* top = gtk_widget_get_toplevel(w);
  int x = 0, y = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  GtkAllocation a{};
  gtk_widget_get_allocation(w, &a);
  const std::string command = "xdotool mousemove --sync " + std::to_string(ox + x + a.width / 2) +
                              " " + std::to_string(oy + y + a.height / 2) + " click 1";
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
}

TEST(GtkApp, AQuestionTakesNoClickRightAfterItAppearsAndALaterOne) {
  Harness h;
  h.server.page("/map.html", std::string(kReportScript) + R"(<script>
navigator.geolocation.getCurrentPosition(
    () => report({location: "granted"}),
    (e) => report({location: e.code === e.PERMISSION_DENIED ? "denied" : "granted"}));
</script>)");
  h.context.config.windows.at(0).url = h.server.base() + "/map.html";
  std::vector<std::string> answers;
  bool asked_after_first_click = false;
  // g_get_monotonic_time() counts microseconds, so the limit below, 500 * 1000, is half a second.
  // The interval includes the time xdotool needs, so on a machine that is too slow the test fails
  // rather than proving something else.
  gint64 shown_at = 0, first_click_done = 0;
  h.server.on_report = [&](const PageServer::Report& r) {
    answers.push_back(r.at("location"));
    h.app().exit(0);
  };
  h.run([&](App&) {
    // Polls every 10 ms instead of the usual 100, so that the first click follows the bar's
    // appearance closely; 1500 tries still allow about 15 seconds for it to come.
    when([] { return bar_button("Allow") != nullptr; },
         [&] {
           shown_at = g_get_monotonic_time();
           click_widget(bar_button("Allow"));
           first_click_done = g_get_monotonic_time();
           after(200, [&] {
             // 200 ms give the first click time to be handled. The question must still be there,
             // and the second click, a further second later, must be accepted.
             asked_after_first_click = !permission_questions().empty();
             after(1000, [&] {
               if (GtkWidget* allow = bar_button("Allow")) click_widget(allow);
             });
           });
         },
         1500, 10);
  });
  ASSERT_FALSE(h.timed_out);
  // The first click came well inside the delay; otherwise this run proves nothing.
  ASSERT_LT(first_click_done - shown_at, gint64{500} * 1000);
  EXPECT_TRUE(asked_after_first_click) << "the click right after the bar appeared answered it";
  EXPECT_EQ(answers, std::vector<std::string>{"granted"});
}

TEST(GtkApp, ClickedLinkToAnotherOriginOpensInTheBrowserAndItsPopupWithoutClickDoesNot) {
  Harness h;
  // The desktop's browser, as the desktop finds it: a handler for web addresses that writes
  // down what it was given.
  const std::filesystem::path opened = h.root() / "opened.txt";
  const std::filesystem::path browser = h.root() / "browser.sh";
  ASSERT_TRUE(g_file_set_contents(browser.c_str(),
                                  ("#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n").c_str(),
                                  -1, nullptr));
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  const std::filesystem::path apps = h.root() / "XDG_DATA_HOME" / "applications";
  std::filesystem::create_directories(apps);
  // The desktop entry passes the address in place of %u and names both web schemes, and
  // mimeapps.list makes it the default for them. Both lie in the harness's private XDG folders, so
  // the real desktop's settings aren't touched.
  ASSERT_TRUE(g_file_set_contents(
      (apps / "test-browser.desktop").c_str(),
      ("[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser.string() +
       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
          .c_str(),
      -1, nullptr));
  ASSERT_TRUE(
      g_file_set_contents((h.root() / "XDG_CONFIG_HOME" / "mimeapps.list").c_str(),
                          "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                          "x-scheme-handler/https=test-browser.desktop\n",
                          -1, nullptr));

  // The link fills the window, so a click anywhere follows it. The script tries to open a
  // different address while the page loads, with no click behind it; the two file names tell the
  // cases apart in the log.
  h.server.page("/links.html",
                "<body style='margin:0'><a id='l' href='" + h.other_origin.base() +
                    "/elsewhere.html' target='_blank' style='display:block;width:100vw;"
                    "height:100vh'>link</a><script>window.open('" +
                    h.other_origin.base() + "/popup.html');</script></body>");
  h.context.config.windows.at(0).url = h.server.base() + "/links.html";
  int toplevels_after = -1;
  // Looks for the clicked address every 200 ms, up to 50 more times, which is about ten seconds.
  // On success or on the last try, it counts the windows on screen and ends the run, so
  // toplevels_after stays -1 only if this point was never reached.
  std::function<void(int)> wait = [&](int tries) {
    if (read_file(opened).find("elsewhere.html") != std::string::npos || tries == 0) {
      GList* all = gtk_window_list_toplevels();
      toplevels_after = 0;
      for (GList* l = all; l != nullptr; l = l->next) {
        if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) ++toplevels_after;
      }
      g_list_free(all);
      h.app().exit(0);
      return;
    }
    after(200, [&, tries] { wait(tries - 1); });
  };
  h.run([&](App&) {
    after(1200, [&] {
      g_spawn_command_line_sync(
          "xdotool search --onlyvisible --name '^Tovina$' windowfocus --sync "
          "mousemove --window %1 400 400 click 1",
          nullptr, nullptr, nullptr, nullptr);
      wait(50);
    });
  });
  ASSERT_FALSE(h.timed_out);
  const std::string log = read_file(opened);
  // Comparing the whole log shows two things at once: the clicked link was handed over exactly
  // once, and popup.html never reached the browser.
  EXPECT_EQ(log, h.other_origin.base() + "/elsewhere.html\n");
  EXPECT_EQ(toplevels_after, 1) << "no window of the shell's own was opened";
}

}  // namespace
}  // namespace tovina::webview::gtk

namespace tovina::webview::gtk {
namespace {

TEST(GtkApp, MonitorsCursorAndDefaultIconComeFromTheDisplayAndTheContext) {
  Harness h;
  h.server.page("/doc.html", "<p>doc</p>");
  h.context.config.windows.at(0).url = h.server.base() + "/doc.html";
  std::vector<Monitor> monitors;
  std::optional<Monitor> primary;
  Result<std::optional<Monitor>> current = fail("not run");
  Result<PhysicalPosition> cursor = fail("not run");
  int icon_width = 0, icon_height = 0;
  h.run([&](App& app) {
    // Read in the setup hook, so the icon must have been installed by then. The returned list is
    // freed here, but the images in it still belong to GTK.
    if (GList* icons = gtk_window_get_default_icon_list()) {
      icon_width = gdk_pixbuf_get_width(GDK_PIXBUF(icons->data));
      icon_height = gdk_pixbuf_get_height(GDK_PIXBUF(icons->data));
      g_list_free(icons);
    }
    after(800, [&] {
      // The pointer is moved by the X server from outside the app. The wait before it lets the
      // window settle on a monitor, and the 300 ms after it let the move take effect before the
      // position is read.
      g_spawn_command_line_sync("xdotool mousemove 123 456", nullptr, nullptr, nullptr, nullptr);
      after(300, [&] {
        monitors = h.app().monitors();
        primary = h.app().primary_monitor();
        current = h.app().get_window("main")->current_monitor();
        cursor = h.app().cursor_position();
        h.app().exit(0);
      });
    });
    (void)app;
  });
  ASSERT_FALSE(h.timed_out);
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].size.width, 1920u);
  EXPECT_EQ(monitors[0].size.height, 1200u);
  EXPECT_EQ(monitors[0].position.x, 0);
  EXPECT_EQ(monitors[0].scale_factor, 1.0);
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(primary->size.width, 1920u);
  // Two layers are checked in turn: the call may fail, and a call that succeeds may still find no
  // monitor.
  ASSERT_TRUE(current.has_value());
  ASSERT_TRUE(current->has_value());
  EXPECT_EQ((*current)->size.height, 1200u);
  ASSERT_TRUE(cursor.has_value()) << cursor.error();
  EXPECT_EQ(cursor->x, 123);
  EXPECT_EQ(cursor->y, 456);
  EXPECT_EQ(icon_width, 32);
  EXPECT_EQ(icon_height, 32);
}

}  // namespace
}  // namespace tovina::webview::gtk
