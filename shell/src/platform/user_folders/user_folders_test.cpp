/*
 * Checks the folder lookup against made-up environments, a real user-dirs.dirs file and the
 * process's own variables. An Env holds the variables and the user database's answer, and gives
 * the lookup a Sources that reads from it, so the results do not depend on who runs the tests. A
 * table of cases drives one parameterized test that expects either a path or the start of a
 * failure's text. The downloads test works in a temporary folder, and the last test changes
 * XDG_STATE_HOME for real and puts it back.
 */
#include "platform/user_folders/user_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovina::user_folders {
namespace {

namespace fs = std::filesystem;

// The environment and user database of one lookup. The database names /home/db unless a test says
// otherwise; no variable here holds that path, so a result below it shows that HOME was passed
// over.
struct Env {
  std::map<std::string, std::string> variables;
  std::optional<std::string> database_home = "/home/db";

  // The lambdas keep a pointer to this Env, not a copy of it, so the Env must outlive the Sources
  // made here.
  Sources sources() const {
    return {[this](const char* name) -> std::optional<std::string> {
              auto it = variables.find(name);
              // An absent name gives nothing and an empty value gives an empty string, so a case
              // can tell unset from empty.
              if (it == variables.end()) return std::nullopt;
              return it->second;
            },
            [this] { return database_home; }};
  }
};

struct Case {
  const char* name;
  Env env;
  Folder folder;
  const char* expected;  // a path, or the start of the failure's text
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; without
// it they would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class FindFolder : public ::testing::TestWithParam<Case> {};

TEST_P(FindFolder, AsGLibFindsIt) {
  const Case& c = GetParam();
  const auto found = find(c.folder, c.env.sources());
  const std::string expected = c.expected;
  // The first character of the expected text picks the branch: a found folder is absolute and
  // starts with a slash, a failure's text does not.
  if (expected.starts_with("/")) {
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, fs::path(expected));
  } else {
    ASSERT_FALSE(found) << *found;
    // Only the beginning is compared, so a case may stop before the full wording; the whole text
    // is printed on a mismatch.
    EXPECT_EQ(found.error().substr(0, expected.size()), expected) << found.error();
  }
}

const Env kFull{{{"HOME", "/home/u"},
                 {"XDG_CONFIG_HOME", "/x/config"},
                 {"XDG_DATA_HOME", "/x/data"},
                 {"XDG_CACHE_HOME", "/x/cache"},
                 {"XDG_STATE_HOME", "/x/state"},
                 {"XDG_RUNTIME_DIR", "/run/user/1000"}}};
const Env kHomeOnly{{{"HOME", "/home/u"}}};
// Each XDG variable is set but not absolute, one of them empty, while HOME is good, so every
// lookup has to fall back below /home/u.
const Env kRelative{{{"HOME", "/home/u"},
                     {"XDG_CONFIG_HOME", "x/config"},
                     {"XDG_DATA_HOME", "x/data"},
                     {"XDG_CACHE_HOME", "./cache"},
                     {"XDG_STATE_HOME", ""},
                     {"XDG_RUNTIME_DIR", "run"}}};
const Env kNoHome{{}};
// HOME is set but relative, so the database's /home/db has to win over it.
const Env kRelativeHome{{{"HOME", "home/u"}}};
const Env kNothing{{}, std::nullopt};
// An absolute XDG_DATA_HOME answers for the data folder alone; the configuration folder still
// fails, because HOME is relative and the database has no answer.
const Env kNothingButData{{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "rel"}}, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFolder,
    ::testing::Values(
        Case{"home", kFull, Folder::Home, "/home/u"},
        Case{"config", kFull, Folder::Config, "/x/config"},
        Case{"data", kFull, Folder::Data, "/x/data"},
        Case{"cache", kFull, Folder::Cache, "/x/cache"},
        Case{"state", kFull, Folder::State, "/x/state"},
        Case{"runtime", kFull, Folder::Runtime, "/run/user/1000"},
        Case{"config_below_home", kHomeOnly, Folder::Config, "/home/u/.config"},
        Case{"data_below_home", kHomeOnly, Folder::Data, "/home/u/.local/share"},
        Case{"cache_below_home", kHomeOnly, Folder::Cache, "/home/u/.cache"},
        Case{"state_below_home", kHomeOnly, Folder::State, "/home/u/.local/state"},
        Case{"runtime_is_the_cache_without_a_session", kHomeOnly, Folder::Runtime,
             "/home/u/.cache"},
        Case{"relative_config_ignored", kRelative, Folder::Config, "/home/u/.config"},
        Case{"relative_data_ignored", kRelative, Folder::Data, "/home/u/.local/share"},
        Case{"relative_cache_ignored", kRelative, Folder::Cache, "/home/u/.cache"},
        Case{"empty_state_ignored", kRelative, Folder::State, "/home/u/.local/state"},
        Case{"relative_runtime_ignored", kRelative, Folder::Runtime, "/home/u/.cache"},
        Case{"unset_home_from_the_user_database", kNoHome, Folder::Home, "/home/db"},
        Case{"data_without_home", kNoHome, Folder::Data, "/home/db/.local/share"},
        Case{"relative_home_from_the_user_database", kRelativeHome, Folder::Data,
             "/home/db/.local/share"},
        Case{"absolute_data_needs_no_home", kNothingButData, Folder::Data, "/x/data"},
        Case{"no_home_at_all", kNothing, Folder::Home,
             "the home folder cannot be found: HOME is not an absolute path, and the user "
             "database names no home folder for this user"},
        Case{"no_data_folder_at_all", kNothingButData, Folder::Config,
             "the configuration folder cannot be found: neither XDG_CONFIG_HOME nor HOME is an "
             "absolute path"},
        Case{"no_runtime_folder_at_all", kNothing, Folder::Runtime,
             "the runtime folder cannot be found: none of XDG_RUNTIME_DIR, XDG_CACHE_HOME and "
             "HOME"},
        Case{"no_downloads_folder_at_all", kNothing, Folder::Downloads,
             "the downloads folder cannot be found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop's download folder, from user-dirs.dirs in a real configuration folder.
TEST(DownloadsFolder, FromTheDesktopsUserDirsFile) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path root = fs::temp_directory_path() / ("user-folders-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left behind.
  fs::remove_all(root);
  fs::create_directories(root / "config");
  // HOME is /home/ana in each case, so "$HOME/x/.." comes down to the home folder itself and gives
  // /home/ana/Downloads. The accented name is split into two literals after \xA9 because the "c"
  // that follows would otherwise be read as one more hex digit.
  const struct {
    const char* file;  // nullptr: no file
    const char* expected;
  } cases[] = {
      {nullptr, "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n", "/home/ana/Telechargements"},
      {"# written by xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_DOWNLOAD_DIR = \"/srv/files/ana/\"\n",
       "/srv/files/ana"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", "/home/ana/My \"Files\""},
      // The home folder itself (what the desktop names when none is set): not filled with files.
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/./\"\n", "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/x/..\"\n", "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9"
       "chargements/\"\n",
       "/home/ana/T\xC3\xA9l\xC3\xA9"
       "chargements"},
      // Neither $HOME nor absolute, or not closed: ignored.
      {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/d\"\n", "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/srv/open\n", "/home/ana/Downloads"},
      {"XDG_DOWNLOAD_DIRS=\"/srv/other\"\n", "/home/ana/Downloads"},
  };
  for (const auto& c : cases) {
    // Each case starts without the file, so nothing written for the case before can answer for it.
    fs::remove(root / "config" / "user-dirs.dirs");
    // The stream is a temporary that closes at the end of the statement, so the text is on file
    // before find() reads it.
    if (c.file != nullptr) std::ofstream(root / "config" / "user-dirs.dirs") << c.file;
    const Env env{{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", (root / "config").string()}}};
    const auto found = find(Folder::Downloads, env.sources());
    ASSERT_TRUE(found) << found.error();
    // Paths compare element by element and a trailing slash counts as an empty last element, so
    // "/srv/files/ana" also checks that the slash in the file was dropped.
    EXPECT_EQ(*found, fs::path(c.expected)) << (c.file ? c.file : "(no file)");
  }
  fs::remove_all(root);
}

// The system's configuration folders, in their order.
TEST(SystemConfigFolders, FromTheEnvironmentInItsOrder) {
  // In "relative::/a:" the split gives "relative", an empty entry, "/a" and another empty entry,
  // of which only "/a" is kept.
  const struct {
    const char* name;
    std::optional<std::string> value;
    std::vector<fs::path> folders;
  } cases[] = {
      {"unset", std::nullopt, {"/etc/xdg"}},
      {"empty", "", {"/etc/xdg"}},
      {"two", "/opt/site/xdg:/etc/xdg", {"/opt/site/xdg", "/etc/xdg"}},
      {"relative_and_empty_entries_skipped", "relative::/a:", {"/a"}},
      {"only_relative", "here:there", {"/etc/xdg"}},
  };
  for (const auto& c : cases) {
    Env env;
    // The variable is left out of the map for the unset case and stored as an empty string for the
    // empty one; both must give /etc/xdg.
    if (c.value) env.variables["XDG_CONFIG_DIRS"] = *c.value;
    EXPECT_EQ(system_config_folders(env.sources()), c.folders) << c.name;
  }
}

// The process's own sources read the environment at each call.
TEST(ProcessSources, ReadTheEnvironmentEachTime) {
  // The value is copied at once, since setenv may invalidate the pointer; afterwards the pointer
  // only tells whether the variable was set.
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_STATE_HOME", "/first", 1);
  // A failed lookup becomes an empty path here, which differs from the expected one and fails the
  // check.
  EXPECT_EQ(state().value_or(fs::path()), fs::path("/first"));
  ::setenv("XDG_STATE_HOME", "/second", 1);
  EXPECT_EQ(state().value_or(fs::path()), fs::path("/second"));
  // An unset variable is unset again rather than left empty, so later tests in this process see
  // the environment as it was.
  if (saved) {
    ::setenv("XDG_STATE_HOME", keep.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

}  // namespace
}  // namespace tovina::user_folders
