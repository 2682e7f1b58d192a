/*
 * Drives the shell's core commands as a page would and compares each answer with the exact JSON or
 * rejection text expected. Every test starts from a fake app with two windows, main and settings,
 * and sends its calls through one helper that folds success and failure into a single Json value.
 * Window, monitor and cursor tests first plant values in the fake and then query them, while path
 * tests mostly run from a table. The last test changes the process environment step by step, so
 * its order matters.
 */
#include "webview/core_commands.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "manifest/description.h"
#include "webview/fake/fake_app.h"

namespace tovina::webview {
namespace {

// SetUp creates only the settings window; main is there once start() has succeeded. Registrations
// stays empty, so no plug-in can take a call before the core areas do.
struct CoreCommands : ::testing::Test {
  std::unique_ptr<fake::FakeApp> app;
  void SetUp() override {
    auto ctx = manifest::build_context_for(false);
    ASSERT_TRUE(ctx);
    app = std::make_unique<fake::FakeApp>(manifest::describe(*ctx), Registrations{});
    // The appConfig directory is taken from this value, so the path cases can expect
    // /cfg/com.tovina.desktop/server.json whatever the environment holds.
    app->set_config_dir("/cfg/com.tovina.desktop");
    ASSERT_TRUE(app->start());
    WindowConfig settings;
    settings.label = "settings";
    settings.title = "S";
    ASSERT_TRUE(app->create_window(settings));
  }
  // The answer of a call from the local page in main: the value, or the rejection text.
  Json call(std::string_view command, Json args = Json::object(),
            std::string_view window = "main") {
    // The URL has the private scheme's base as its origin, so the call counts as local in the
    // permission check.
    auto r = app->call(window, "tovina://localhost/index.html", command, std::move(args));
    EXPECT_TRUE(r.settled()) << command;
    // A rejection is wrapped in an object so that it cannot pass for a successful answer with the
    // same text: a title "S" is the string "S", a rejection "S" is {"rejected": "S"}.
    return r.ok() ? r.value() : Json{{"rejected", r.value()}};
  }
  static Json rejected(std::string text) { return Json{{"rejected", std::move(text)}}; }
};

TEST_F(CoreCommands, AppArea) {
  EXPECT_EQ(call("plugin:app|name"), "Tovina");
  EXPECT_EQ(call("plugin:app|version"), TOVINA_VERSION_SETTING);
  EXPECT_EQ(call("plugin:app|identifier"), "com.tovina.desktop");
  // The answer is kShellVersion, an alias of tovina::kVersion, so this also ties that constant to
  // the build's version setting.
  EXPECT_EQ(call("plugin:app|shell_version"), TOVINA_VERSION_SETTING);
  EXPECT_EQ(call("plugin:app|bundle_type"), "app");
  EXPECT_EQ(call("plugin:app|supports_multiple_windows"), true);
  // Listener calls of the app area succeed with null, unlike the event area's listen, which is
  // rejected as absent.
  EXPECT_EQ(call("plugin:app|register_listener", {{"event", "back"}}), nullptr);
  EXPECT_EQ(call("plugin:app|remove_listener"), nullptr);
}

TEST_F(CoreCommands, WindowQueriesAnswerForTheCallingWindow) {
  auto main = app->fake_window("main");
  // A reference into the fake window. Handlers read the state anew at each call, so a later write
  // through s shows in the next query.
  auto& s = main->mutable_state();
  // Inner and outer values differ in every number, so a command wired to the wrong reader fails
  // here.
  s.inner_size = {1400, 900};
  s.outer_size = {1402, 930};
  s.inner_position = {10, 40};
  s.outer_position = {9, 10};
  s.scale_factor = 2.0;
  s.maximized = true;
  s.focused = false;
  s.enabled = false;
  s.theme = Theme::Dark;
  EXPECT_EQ(call("plugin:window|title"), "Tovina");
  // Empty braces pass a null payload, not an empty object. That does no harm because state queries
  // never read their arguments.
  EXPECT_EQ(call("plugin:window|title", {}, "settings"), "S");
  EXPECT_EQ(call("plugin:window|inner_size"), (Json{{"width", 1400}, {"height", 900}}));
  EXPECT_EQ(call("plugin:window|outer_size"), (Json{{"width", 1402}, {"height", 930}}));
  EXPECT_EQ(call("plugin:window|inner_position"), (Json{{"x", 10}, {"y", 40}}));
  EXPECT_EQ(call("plugin:window|outer_position"), (Json{{"x", 9}, {"y", 10}}));
  EXPECT_EQ(call("plugin:window|scale_factor"), 2.0);
  EXPECT_EQ(call("plugin:window|is_maximized"), true);
  EXPECT_EQ(call("plugin:window|is_focused"), false);
  EXPECT_EQ(call("plugin:window|is_enabled"), false);
  EXPECT_EQ(call("plugin:window|is_visible"), true);
  EXPECT_EQ(call("plugin:window|is_resizable"), true);
  EXPECT_EQ(call("plugin:window|is_fullscreen"), false);
  EXPECT_EQ(call("plugin:window|theme"), "dark");
  s.theme = Theme::Light;
  EXPECT_EQ(call("plugin:window|theme"), "light");
  // A window without a known theme answers null, not a third name.
  s.theme.reset();
  EXPECT_EQ(call("plugin:window|theme"), nullptr);
  // Two plain strings in braces make a JSON array; only a list made up of string-keyed pairs
  // becomes an object.
  EXPECT_EQ(call("plugin:window|get_all_windows"), (Json{"main", "settings"}));
  // state_query hands on a failure of window->state(), so the page receives this text unchanged.
  main->set_failure(fake::Op::State, "the window is gone");
  EXPECT_EQ(call("plugin:window|is_visible"), rejected("the window is gone"));
}

TEST_F(CoreCommands, MonitorsAndCursor) {
  // The monitors stand side by side: left covers x from 0 up to but not including 1920, and right
  // takes over at 1920. The missing name of right must appear as null.
  Monitor left{"left", {1920, 1080}, {0, 0}, 1.0};
  Monitor right{std::nullopt, {2560, 1440}, {1920, 0}, 2.0};
  app->set_monitors({left, right}, left);
  // The calling window is on right while left is primary, so mixing up the two queries would show.
  app->fake_window("main")->set_monitor(right);
  const Json right_json = {{"name", nullptr},
                           {"size", {{"width", 2560}, {"height", 1440}}},
                           {"position", {{"x", 1920}, {"y", 0}}},
                           {"scaleFactor", 2.0}};
  EXPECT_EQ(call("plugin:window|current_monitor"), right_json);
  EXPECT_EQ(call("plugin:window|available_monitors").size(), 2u);
  EXPECT_EQ(call("plugin:window|primary_monitor")["name"], "left");
  // A monitor's far edge is exclusive: x = 1920 is already on right, while 1919.5 is still on
  // left, which also shows that fractions are not rounded up.
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1920}, {"y", 5}}), right_json);
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1919.5}, {"y", 1079}})["name"], "left");
  // y = 1080 is one past left's last row (0 + 1080), and a point on no monitor is answered with
  // null, not rejected.
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 100}, {"y", 1080}}), nullptr);
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1}}),
            rejected("invalid args `y` for command `monitor_from_point`: command "
                     "monitor_from_point missing required key y"));
  // The negative y checks that coordinates keep their sign.
  app->set_cursor(PhysicalPosition{5, -3});
  EXPECT_EQ(call("plugin:window|cursor_position"), (Json{{"x", 5}, {"y", -3}}));
  app->set_cursor(tovina::fail("no pointer"));
  EXPECT_EQ(call("plugin:window|cursor_position"), rejected("no pointer"));
}

TEST_F(CoreCommands, PlatformOnlyQueriesAndToggles) {
  EXPECT_EQ(call("plugin:window|activity_name"),
            rejected("activity_name is not supported on this platform"));
  EXPECT_EQ(call("plugin:window|scene_identifier"),
            rejected("scene_identifier is not supported on this platform"));
  auto main = app->fake_window("main");
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_TRUE(main->mutable_state().maximized);
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_FALSE(main->mutable_state().maximized);
  // The toggle still answers null for a window that cannot be maximized, but leaves its state
  // alone.
  main->mutable_state().maximizable = false;
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_FALSE(main->mutable_state().maximized);
  // A release build's shell without developer extras refuses, as the real one does.
  EXPECT_EQ(call("plugin:webview|internal_toggle_devtools"),
            rejected("developer tools are not enabled in this build"));
  EXPECT_FALSE(main->devtools_open());
  // Exactly two entries: neither the toggle on the non-maximizable window nor the refused
  // developer tools call reached the window as a request.
  EXPECT_EQ(main->requests(), (std::vector<std::string>{"toggle_maximize", "toggle_maximize"}));
}

TEST_F(CoreCommands, DeveloperExtrasLetTheToggleOpenTheTools) {
  auto ctx = manifest::build_context_for(false);
  ASSERT_TRUE(ctx);
  // SetUp has already started its app, so a new one replaces it to have the extras switched on
  // before start(). This one has no settings window.
  app = std::make_unique<fake::FakeApp>(manifest::describe(*ctx), Registrations{});
  app->set_developer_extras(true);
  ASSERT_TRUE(app->start());
  EXPECT_EQ(call("plugin:webview|internal_toggle_devtools"), nullptr);
  EXPECT_TRUE(app->fake_window("main")->devtools_open());
}

TEST_F(CoreCommands, WebviewArea) {
  // Each window reports one webview that carries the window's own label.
  EXPECT_EQ(call("plugin:webview|get_all_webviews"),
            (Json{{{"label", "main"}, {"windowLabel", "main"}},
                  {{"label", "settings"}, {"windowLabel", "settings"}}}));
  EXPECT_EQ(call("plugin:webview|webview_position"), (Json{{"x", 0}, {"y", 0}}));
  // SetUp gives settings only a label and a title, so 800 by 600 is the size it has without asking
  // for one.
  EXPECT_EQ(call("plugin:webview|webview_size", {}, "settings"),
            (Json{{"width", 800}, {"height", 600}}));
}

TEST_F(CoreCommands, AbsentAreasSayTheyAreAbsent) {
  for (std::string area : {"event", "image", "menu", "resources", "tray"}) {
    // The permission check runs before the area is looked up, so each area needs a command that
    // passes it; a refused one would be answered with the ACL text instead.
    const std::string cmd = area == "event"       ? "listen"
                            : area == "image"     ? "new"
                            : area == "menu"      ? "new"
                            : area == "resources" ? "close"
                                                  : "new";
    EXPECT_EQ(call("plugin:" + area + "|" + cmd),
              rejected("The " + area + " area is not available in this shell"));
  }
}

TEST_F(CoreCommands, PathArea) {
  // The command stands without its "plugin:path|" prefix, and name only labels a failed
  // comparison.
  struct Case {
    const char* name;
    const char* command;
    Json args;
    Json expected;
  };
  const std::string lead = "invalid args `path` for command `";
  // Paths are worked out as text: in "/a/./b/../c//d/" the ".." cancels b, and the dot, the
  // doubled slash and the trailing slash vanish, giving "/a/c/d". Join normalizes too, and an
  // absolute part discards what came before it. An extension is not stripped when it is the whole
  // name, and a leading dot alone does not make one.
  const std::vector<Case> cases = {
      {"basename", "basename", {{"path", "/a/b/file.txt"}}, "file.txt"},
      {"basename_trailing_slash", "basename", {{"path", "/a/b/"}}, "b"},
      {"basename_ext", "basename", {{"path", "/a/file.txt"}, {"ext", ".txt"}}, "file"},
      {"basename_ext_whole_name_kept", "basename", {{"path", "/a/.txt"}, {"ext", ".txt"}}, ".txt"},
      {"basename_root", "basename", {{"path", "/"}}, rejected("path / has no last component")},
      {"dirname", "dirname", {{"path", "/a/b/c"}}, "/a/b"},
      {"dirname_root_child", "dirname", {{"path", "/a"}}, "/"},
      {"dirname_bare", "dirname", {{"path", "a"}}, rejected("path a has no parent directory")},
      {"extname", "extname", {{"path", "/a/b.tar.gz"}}, "gz"},
      {"extname_none", "extname", {{"path", "/a/b"}}, rejected("path /a/b has no extension")},
      {"extname_dotfile",
       "extname",
       {{"path", "/a/.profile"}},
       rejected("path /a/.profile has no extension")},
      {"is_absolute", "is_absolute", {{"path", "/x"}}, true},
      {"is_relative", "is_absolute", {{"path", "x/y"}}, false},
      {"normalize", "normalize", {{"path", "/a/./b/../c//d/"}}, "/a/c/d"},
      {"normalize_empty", "normalize", {{"path", ""}}, "."},
      {"join", "join", {{"paths", {"/a", "b/", "../c", "d"}}}, "/a/c/d"},
      {"join_absolute_resets", "join", {{"paths", {"a", "/b"}}}, "/b"},
      {"join_not_a_list",
       "join",
       {{"paths", "a"}},
       rejected("invalid args `paths` for command `join`: invalid type: string \"a\", expected "
                "a sequence")},
      {"missing_path", "basename", Json::object(),
       rejected(lead + "basename`: command basename missing required key path")},
      {"path_wrong_type",
       "dirname",
       {{"path", 5}},
       rejected(lead + "dirname`: invalid type: integer `5`, expected a string")},
      {"resolve_directory_app_config",
       "resolve_directory",
       {{"directory", "appConfig"}, {"path", "server.json"}},
       "/cfg/com.tovina.desktop/server.json"},
      {"resolve_directory_unknown",
       "resolve_directory",
       {{"directory", "nowhere"}},
       rejected("unknown base directory nowhere")},
      {"resolve_directory_absolute_below",
       "resolve_directory",
       {{"directory", "appConfig"}, {"path", "/etc/passwd"}},
       rejected("path /etc/passwd is not relative")},
      {"resolve_external_bin_absolute",
       "resolve_external_bin",
       {{"path", "/bin/sh"}},
       rejected("path /bin/sh does not name a program beside the shell")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(std::string("plugin:path|") + c.command, c.args), c.expected) << c.name;
  }
  // Kept out of the table because the result depends on the working directory: x and ".." cancel,
  // leaving y directly below it.
  const Json resolved = call("plugin:path|resolve", {{"paths", {"x", "../y"}}});
  ASSERT_TRUE(resolved.is_string());
  EXPECT_EQ(resolved, (std::filesystem::current_path() / "y").lexically_normal().string());
  const Json bin = call("plugin:path|resolve_external_bin", {{"path", "helper"}});
  // A rejection would be an object, on which get<std::string>() throws, so the test stops here
  // first.
  ASSERT_TRUE(bin.is_string());
  EXPECT_TRUE(bin.get<std::string>().ends_with("/helper"));
}

TEST_F(CoreCommands, ResolveDirectoryFollowsTheEnvironment) {
  ::setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
  // An absolute XDG_CACHE_HOME is used as given; the app variants of a directory add the
  // identifier below it.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "appCache"}}),
            "/xdg/cache/com.tovina.desktop");
  ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG value counts as unset, so the folder falls back to .cache under HOME, without
  // the identifier because this is the plain cache directory.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "cache"}}), "/home/u/.cache");
  ::unsetenv("XDG_CACHE_HOME");
  // As GLib and WebKit find it: the user database's home folder when HOME names none.
  const std::string database_home = ::getpwuid(::getuid())->pw_dir;
  ::unsetenv("HOME");
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "home"}}), database_home);
  ::setenv("HOME", "relative/home", 1);
  // HOME is held to the same rule: a relative value is passed over for the user database's folder.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "appData"}}),
            database_home + "/.local/share/com.tovina.desktop");
  // Without a session's runtime folder, the cache folder, as GLib's.
  ::unsetenv("XDG_RUNTIME_DIR");
  // HOME is still relative and XDG_CACHE_HOME was removed above, so the fallback ends at .cache in
  // the database home.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "runtime"}}),
            database_home + "/.cache");
  ::unsetenv("HOME");
  app->fail_config_dir("no config folder");
  // The appConfig directory comes from the app, so its failure is what the page sees, not a path
  // built from the home folder.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "appConfig"}}),
            rejected("no config folder"));
}

}  // namespace
}  // namespace tovina::webview
