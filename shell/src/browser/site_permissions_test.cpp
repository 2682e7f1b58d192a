/*
 * Checks the permission store, the origin rules, the store's path and the wording of the question.
 * The pure functions are mostly tested from tables of cases, while the SitePermissions fixture
 * gives each store test a fresh temporary folder, so answers go through a real file and nothing
 * carries over between tests. Within a store test the steps build on each other, since each decide
 * sees what earlier remember calls left on disk. The path test changes the process environment and
 * puts it back at its end.
 */
#include "browser/site_permissions.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tovina::webview {
namespace {

using P = SitePermission;

// The store's parent folder is not created here, so the first remember in a test may have to
// create it. TearDown removes the whole temporary tree.
struct SitePermissions : ::testing::Test {
  std::filesystem::path dir, store;
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovina-perm-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable string and dir
    // is taken from it afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    store = dir / "com.tovina.desktop" / "permissions.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

// Port 443 is the default for https and vanishes, and scheme and host become lower case, so
// different spellings of one site share one key in the store.
TEST(SiteOrigin, WebPagesOnly) {
  struct Case {
    const char* url;
    const char* origin;
  };
  for (const Case& c :
       std::initializer_list<Case>{{"https://erp.example.com/a?b#c", "https://erp.example.com"},
                                   {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
                                   {"HTTPS://ERP.example.com:443/", "https://erp.example.com"},
                                   {"tovina://localhost/index.html", ""},
                                   {"file:///etc/passwd", ""},
                                   {"data:text/html,x", ""},
                                   {"about:blank", ""},
                                   {"", ""}}) {
    EXPECT_EQ(site_origin(c.url), c.origin) << c.url;
  }
}

// The configured address carries a path, which plays no part, as origins are compared whole. A
// host that merely begins with the server's name therefore fails, as do another port or scheme,
// while port 443 written out on https still matches.
TEST(Notifications, TheConfiguredServersOriginAlone) {
  const std::optional<std::string> server = "https://erp.example.com/tovina";
  struct Case {
    const char* page;
    std::optional<std::string> server;
    bool allowed;
  };
  for (const Case& c :
       std::initializer_list<Case>{{"https://erp.example.com/app/inbox", server, true},
                                   {"https://erp.example.com:443/", server, true},
                                   {"http://erp.example.com/", server, false},  // another scheme
                                   {"https://erp.example.com:8443/", server, false},
                                   {"https://sso.example.com/login", server, false},
                                   {"https://erp.example.com.evil.test/", server, false},
                                   {"tovina://localhost/index.html", server, false},
                                   {"https://erp.example.com/", std::nullopt, false},
                                   {"https://erp.example.com/", std::string("not a url"), false}}) {
    EXPECT_EQ(notifications_allowed(c.page, c.server), c.allowed) << c.page;
  }
}

// Takes one store through asking, answering, changing an answer and forgetting. The order matters,
// as later expectations rely on earlier writes.
TEST_F(SitePermissions, AnswersAreRememberedPerOriginAndPermissionAndForgotten) {
  const std::string a = "https://erp.example.com", b = "http://127.0.0.1:8080";
  EXPECT_EQ(decide(store, a, {P::Location}), SiteDecision::Ask);  // no file yet
  ASSERT_TRUE(remember(store, a, {P::Location}, SiteAnswer::Deny));
  // This second write for the same origin must keep the first: the table below expects Location
  // still denied beside the new Microphone answer.
  ASSERT_TRUE(remember(store, a, {P::Microphone}, SiteAnswer::Allow));
  ASSERT_TRUE(remember(store, b, {P::Microphone, P::Camera}, SiteAnswer::Allow));
  struct Case {
    std::string origin;
    std::vector<P> asked;
    SiteDecision decision;
  };
  for (const Case& c : std::vector<Case>{
           {a, {P::Location}, SiteDecision::Deny},
           {a, {P::Microphone}, SiteDecision::Allow},
           {a, {P::Camera}, SiteDecision::Ask},
           {a, {P::Microphone, P::Camera}, SiteDecision::Ask},  // one of them never answered
           {b, {P::Microphone, P::Camera}, SiteDecision::Allow},
           {b, {P::Location}, SiteDecision::Ask},
           {"https://other.example.com", {P::Microphone}, SiteDecision::Ask},
           {"", {P::Location}, SiteDecision::Deny},  // not a web page: nothing to ask
       }) {
    EXPECT_EQ(decide(store, c.origin, c.asked), c.decision) << c.origin;
  }
  // A later answer replaces an earlier one; a denial of one makes a joint request denied.
  ASSERT_TRUE(remember(store, a, {P::Location}, SiteAnswer::Allow));
  EXPECT_EQ(decide(store, a, {P::Location}), SiteDecision::Allow);
  ASSERT_TRUE(remember(store, b, {P::Camera}, SiteAnswer::Deny));
  // Microphone is still allowed for b, so the Deny comes from the camera answer alone.
  EXPECT_EQ(decide(store, b, {P::Microphone, P::Camera}), SiteDecision::Deny);

  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the access bits: read and write for
  // the owner, nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(forget_all(store));
  EXPECT_EQ(decide(store, a, {P::Location}), SiteDecision::Ask);
  EXPECT_EQ(decide(store, b, {P::Microphone}), SiteDecision::Ask);
  // The file is already gone here, and forgetting again must still succeed.
  EXPECT_TRUE(forget_all(store));
}

// The texts fail at different steps: the first two do not parse, the array is not an object,
// origins as 3 is replaced by an empty object, and location as true is not a string.
TEST_F(SitePermissions, AnUnreadableStoreAsksAgainAndIsRewritten) {
  std::filesystem::create_directories(store.parent_path());
  for (const char* text : {"", "not json", "[]", "{\"origins\": 3}",
                           "{\"origins\": {\"https://a.example\": {\"location\": true}}}"}) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // decide reads it. Opening also truncates the file, which clears the Deny left by the previous
    // round.
    std::ofstream(store) << text;
    EXPECT_EQ(decide(store, "https://a.example", {P::Location}), SiteDecision::Ask) << text;
    ASSERT_TRUE(remember(store, "https://a.example", {P::Location}, SiteAnswer::Deny)) << text;
    EXPECT_EQ(decide(store, "https://a.example", {P::Location}), SiteDecision::Deny) << text;
  }
}

// Tries an absolute XDG_DATA_HOME, then a relative one that gives way to HOME, then neither
// usable. The variables belong to the whole process, so they are saved first and restored last.
TEST(SitePermissionsPath, InTheDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied, because a later setenv may invalidate the pointer that getenv returned.
  const std::string keep = saved != nullptr ? saved : "";
  const char* saved_home = std::getenv("HOME");
  const std::string keep_home = saved_home != nullptr ? saved_home : "";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(site_permissions_path("com.tovina.desktop").value(),
            std::filesystem::path("/data/home/com.tovina.desktop/permissions.json"));
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(site_permissions_path("com.tovina.desktop").value(),
            std::filesystem::path("/home/u/.local/share/com.tovina.desktop/permissions.json"));
  // Without HOME, the user database's home folder, where WebKit keeps the cookies too: never
  // the working folder.
  ::unsetenv("HOME");
  const std::filesystem::path database_home = ::getpwuid(::getuid())->pw_dir;
  EXPECT_EQ(site_permissions_path("com.tovina.desktop").value(),
            database_home / ".local/share/com.tovina.desktop/permissions.json");
  if (saved != nullptr)
    ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  // If HOME was unset at the start, the unsetenv above has already left it that way.
  if (saved_home != nullptr) ::setenv("HOME", keep_home.c_str(), 1);
}

// The scheme is left out, a port is shown when the origin has one, and microphone with camera
// makes a single question.
TEST(PermissionQuestion, NamesTheSiteAndWhatItWants) {
  EXPECT_EQ(permission_question("http://127.0.0.1:8080", {P::Location}),
            "127.0.0.1:8080 wants to know your location.");
  EXPECT_EQ(permission_question("https://erp.example.com", {P::Microphone}),
            "erp.example.com wants to use your microphone.");
  EXPECT_EQ(permission_question("https://erp.example.com", {P::Camera}),
            "erp.example.com wants to use your camera.");
  EXPECT_EQ(permission_question("https://erp.example.com", {P::Microphone, P::Camera}),
            "erp.example.com wants to use your microphone and camera.");
}

}  // namespace
}  // namespace tovina::webview
