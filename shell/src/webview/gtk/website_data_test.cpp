/*
 * Checks that the web view's data folder, its cookie file's folder and the site permissions'
 * folder are one and the same under five settings of HOME and XDG_DATA_HOME. The table expects an
 * absolute XDG_DATA_HOME to win, a relative one to be passed over for HOME, and the user
 * database's home to stand in when HOME is unset or relative.
 */
#include "webview/gtk/website_data.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "browser/site_permissions.h"

namespace tovina::webview::gtk {
namespace {

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// The cookies and the sites' permissions are the same user's data: one folder, whatever the
// environment says.
TEST(WebsiteData, BesideTheSitePermissionsWhateverTheEnvironment) {
  // Read from the user database, so the expected value does not depend on the HOME that the loop
  // changes.
  const std::string database_home = ::getpwuid(::getuid())->pw_dir;
  const struct {
    const char* name;
    std::optional<std::string> home, data;
    std::string expected;
  } cases[] = {
      {"both_set", "/home/u", "/x/data", "/x/data/com.tovina.desktop"},
      {"data_below_home", "/home/u", std::nullopt, "/home/u/.local/share/com.tovina.desktop"},
      {"relative_data", "/home/u", "x/data", "/home/u/.local/share/com.tovina.desktop"},
      {"no_home", std::nullopt, std::nullopt, database_home + "/.local/share/com.tovina.desktop"},
      {"relative_home_and_data", "home/u", "x/data",
       database_home + "/.local/share/com.tovina.desktop"},
  };
  for (const auto& c : cases) {
    // Both variables are set or removed in every round, so no case inherits a value from the one
    // before.
    set_or_unset("HOME", c.home);
    set_or_unset("XDG_DATA_HOME", c.data);
    const auto paths = website_data_paths("com.tovina.desktop");
    const auto permissions = site_permissions_path("com.tovina.desktop");
    ASSERT_TRUE(paths) << c.name << ": " << paths.error();
    ASSERT_TRUE(permissions) << c.name << ": " << permissions.error();
    EXPECT_EQ(paths->data_dir, std::filesystem::path(c.expected)) << c.name;
    EXPECT_EQ(permissions->parent_path(), paths->data_dir) << c.name;
    EXPECT_EQ(paths->cookie_file.parent_path(), paths->data_dir) << c.name;
  }
}

}  // namespace
}  // namespace tovina::webview::gtk
