/*
 * Checks how the address is found and how it is stored, using real files in a temporary folder and
 * the real environment variable. The tables put one source at a time through good and bad
 * contents, then set the sources against each other. The save tests provoke genuine system errors,
 * through a file size limit, misplaced files and folders, and a folder without write permission,
 * and compare the message texts. Such process-wide or thread-wide changes are undone before the
 * results are judged.
 */
#include "app/server_config.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>

#include "app/test_support.h"
#include "common/result.h"

namespace tovina::app {
namespace {

using testing::read_bytes;
using testing::write_bytes;

struct ServerConfig : testing::AppFixture {};

TEST_F(ServerConfig, ReadTable) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::optional<std::string> expected;
  };
  // The whole file must be one JSON object in valid UTF-8: text after it, a second value or a byte
  // order mark makes it give no address, although an address could be picked out. Other members
  // are ignored, and the key is matched with its case. The address itself is only trimmed, so "not
  // a url" is passed on as it stands.
  const std::vector<Case> cases = {
      {"missing_file", std::nullopt, std::nullopt},
      {"empty_file", "", std::nullopt},
      {"blanks_only_file", " \n\t ", std::nullopt},
      {"plain", R"({"serverUrl":"https://erp.example.com"})", "https://erp.example.com"},
      {"written_form", "{\n  \"serverUrl\": \"https://a.example\"\n}", "https://a.example"},
      {"white_space_around_value", " \r\n{\"serverUrl\":\"https://a\"}\n\t", "https://a"},
      {"address_with_blanks", R"({"serverUrl":"  https://a.example/x  "})", "https://a.example/x"},
      {"address_with_unicode_blanks", "{\"serverUrl\":\"\\u3000https://a\\u00a0\"}", "https://a"},
      {"address_blanks_only", R"({"serverUrl":"  \t "})", std::nullopt},
      {"address_empty", R"({"serverUrl":""})", std::nullopt},
      {"address_not_checked", R"({"serverUrl":"not a url"})", "not a url"},
      {"null", R"({"serverUrl":null})", std::nullopt},
      {"member_missing", R"({})", std::nullopt},
      {"key_case_differs", R"({"serverURL":"https://a"})", std::nullopt},
      {"extra_members", R"({"theme":"dark","serverUrl":"https://a","n":[1,{}]})", "https://a"},
      {"given_twice", R"({"serverUrl":"https://a","serverUrl":"https://b"})", std::nullopt},
      {"given_twice_same_value", R"({"serverUrl":"https://a","serverUrl":"https://a"})",
       std::nullopt},
      {"twice_only_in_nested_object",
       R"({"x":{"serverUrl":1,"serverUrl":2},"serverUrl":"https://a"})", "https://a"},
      {"number", R"({"serverUrl":5})", std::nullopt},
      {"boolean", R"({"serverUrl":true})", std::nullopt},
      {"object", R"({"serverUrl":{"href":"https://a"}})", std::nullopt},
      {"array_top_level", R"(["https://a"])", std::nullopt},
      {"string_top_level", R"("https://a")", std::nullopt},
      {"trailing_text", R"({"serverUrl":"https://a"} x)", std::nullopt},
      {"second_value", R"({"serverUrl":"https://a"}{})", std::nullopt},
      {"not_json", "serverUrl=https://a", std::nullopt},
      {"truncated", R"({"serverUrl":"https://a")", std::nullopt},
      {"not_utf8_in_value", "{\"serverUrl\":\"https://a\xFF\"}", std::nullopt},
      {"not_utf8_outside_value", "{\"serverUrl\":\"https://a\"}\xC0", std::nullopt},
      {"byte_order_mark", "\xEF\xBB\xBF{\"serverUrl\":\"https://a\"}", std::nullopt},
      {"non_ascii_address",
       "{\"serverUrl\":\"https://b\xC3\xBC"
       "cher.example\"}",
       "https://b\xC3\xBC"
       "cher.example"},
  };
  for (const auto& c : cases) {
    // Removed before each case, so that "missing_file" tests a real absence and no case reads the
    // contents left by another.
    std::filesystem::remove(config_file);
    if (c.file) write_bytes(config_file, *c.file);
    EXPECT_EQ(configured_server_url(*app), c.expected) << c.name;
  }
}

TEST_F(ServerConfig, AFolderNamedServerJsonGivesNoAddress) {
  // The path exists but cannot be read as a file; that must count as no address and not as an
  // error.
  std::filesystem::create_directories(config_file);
  EXPECT_EQ(configured_server_url(*app), std::nullopt);
}

TEST_F(ServerConfig, EnvironmentTakesPrecedenceWhenItHoldsText) {
  write_bytes(config_file, R"({"serverUrl":"https://file.example"})");
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unset", std::nullopt, "https://file.example"},
      {"empty", "", "https://file.example"},
      {"blanks_only", " \t\n", "https://file.example"},
      {"unicode_blanks_only", "\xE2\x80\x83\xC2\xA0", "https://file.example"},
      {"not_utf8", "https://env.example/\xFF", "https://file.example"},
      {"wins", "https://env.example", "https://env.example"},
      {"trimmed", "\xC2\xA0 https://env.example \xE3\x80\x80", "https://env.example"},
      {"not_checked", "ftp://whatever", "ftp://whatever"},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv(kServerUrlEnv, c.env->c_str(), 1);
    } else {
      ::unsetenv(kServerUrlEnv);
    }
    EXPECT_EQ(configured_server_url(*app), c.expected) << c.name;
  }
  // With no usable file either, a blank variable gives nothing.
  std::filesystem::remove(config_file);
  ::setenv(kServerUrlEnv, "   ", 1);
  EXPECT_EQ(configured_server_url(*app), std::nullopt);
}

TEST(ServerConfigText, WrittenFormIsExact) {
  struct Case {
    const char* name;
    std::string saved, bytes;
  };
  const std::vector<Case> cases = {
      {"plain", "https://erp.example.com", "{\n  \"serverUrl\": \"https://erp.example.com\"\n}"},
      {"slash_and_non_ascii_unescaped", "https://a.example/p/\xC3\xA9/\xE2\x80\xA6",
       "{\n  \"serverUrl\": \"https://a.example/p/\xC3\xA9/\xE2\x80\xA6\"\n}"},
      {"quote_and_backslash_escaped", "https://a/?q=\"x\\y\"",
       "{\n  \"serverUrl\": \"https://a/?q=\\\"x\\\\y\\\"\"\n}"},
      {"controls_escaped", std::string("a\tb\nc\x01\x1f\x7f", 8),
       "{\n  \"serverUrl\": \"a\\tb\\nc\\u0001\\u001f\x7f\"\n}"},
      {"empty", "", "{\n  \"serverUrl\": \"\"\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_config_text(c.saved), c.bytes) << c.name;
    // What is written reads back as the same address.
    EXPECT_EQ(parse_server_config(c.bytes), c.saved) << c.name;
  }
}

TEST_F(ServerConfig, FirstSaveCreatesTheFolderAndWritesTheFile) {
  // The parent is missing too, so the save has to create more than one level of folders.
  ASSERT_FALSE(std::filesystem::exists(config_dir.parent_path()));
  ASSERT_TRUE(save_server_url(*app, "https://a.example/x"));
  EXPECT_EQ(read_bytes(config_file), "{\n  \"serverUrl\": \"https://a.example/x\"\n}");
  EXPECT_EQ(configured_server_url(*app), "https://a.example/x");
}

TEST_F(ServerConfig, SaveReplacesTheFileWholeAndLeavesNothingBeside) {
  // The old file is far longer than the new one, so writing over it without cutting it off would
  // leave a tail behind and fail the byte comparison.
  write_bytes(config_file, std::string(500, ' ') + R"({"serverUrl":"https://old.example"})");
  ASSERT_TRUE(save_server_url(*app, "https://b"));
  EXPECT_EQ(read_bytes(config_file), "{\n  \"serverUrl\": \"https://b\"\n}");
  // The folder is listed to catch a helper file left behind by the replacement.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(config_dir)) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"server.json"});
}

// A disk that takes no more bytes (here: a file size limit of 0, its signal ignored so the
// write reports it): the save fails with the system's text and the address saved before is
// still the one read back.
TEST_F(ServerConfig, FailedSaveKeepsTheOldAddress) {
  ASSERT_TRUE(save_server_url(*app, "https://old.example"));
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore {
  }, old_action{};
  // Without this, writing past the limit would raise SIGXFSZ, whose default action ends the
  // process; ignored, the write fails with EFBIG, error 27.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit none = before;
  // Lowers just the soft limit. The hard limit keeps its value, so an unprivileged process may
  // raise the soft one again afterwards.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  // The result is kept and judged after the limit and the signal action are restored, since a
  // failing check returns from the test at once and would leave both in force for later tests.
  auto saved = save_server_url(*app, "https://new.example");
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  EXPECT_EQ(configured_server_url(*app), "https://old.example");
  // One entry means that server.json is alone: the failed attempt left no partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_dir),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ServerConfig, SaveFailuresCarryTheirTexts) {
  // With no known folder a save reports the reason, while reading treats the same failure as no
  // address.
  app->fail_config_dir("The configuration folder cannot be determined");
  EXPECT_EQ(config_path(*app).error(), "The configuration folder cannot be determined");
  EXPECT_EQ(save_server_url(*app, "https://a").error(),
            "The configuration folder cannot be determined");
  EXPECT_EQ(configured_server_url(*app), std::nullopt);

  // A file where the folder should be.
  write_bytes(tmp.path() / "blocker", "x");
  app->set_config_dir(tmp.path() / "blocker" / "com.tovina.desktop");
  // Here creating the folder fails, because one part of its path is a regular file.
  EXPECT_EQ(save_server_url(*app, "https://a").error(), "Not a directory (os error 20)");

  // A folder where the file should be.
  app->set_config_dir(config_dir);
  // The folder can be created this time, and the failure comes from the replacement: a file cannot
  // take the place of a directory.
  std::filesystem::create_directories(config_file);
  EXPECT_EQ(save_server_url(*app, "https://a").error(), "Is a directory (os error 21)");
}

// Clears the calling thread's effective capabilities for its lifetime, so that file modes bind
// it even as root (capabilities belong to each thread); the permitted set stays, to restore.
class WithoutCapabilities {
 public:
  // Saves the current sets first and clears on a copy, so the destructor can put back exactly what
  // was read. If either call fails, active_ stays false and nothing is restored.
  WithoutCapabilities() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct cleared[2] = {saved_[0], saved_[1]};
    // Version 3 of the interface spreads the capability bits over two 32-bit halves, so both
    // elements have to be cleared.
    cleared[0].effective = cleared[1].effective = 0;
    active_ = ::syscall(SYS_capset, &header_, cleared) == 0;
  }
  ~WithoutCapabilities() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would restore the capabilities a second time, at the end of its own lifetime.
  WithoutCapabilities(const WithoutCapabilities&) = delete;
  WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;
  bool active() const { return active_; }

 private:
  // A pid of 0 addresses the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

TEST_F(ServerConfig, UnwritableFolderIsAnOsError) {
  std::filesystem::create_directories(config_dir);
  // Read and execute let the owner list and enter the folder, but creating a file in it needs the
  // missing write bit.
  std::filesystem::permissions(
      config_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Declared outside the block so that the result outlives the guard and can be checked after the
  // capabilities are back.
  Result<void> saved;
  {
    const WithoutCapabilities plain_user;
    // Without this check a failed change would let root write into the folder, and the test would
    // then fail for a misleading reason. errno still tells why the system call was refused.
    ASSERT_TRUE(plain_user.active()) << os_error_text(errno);
    saved = save_server_url(*app, "https://a");
  }
  // Write permission returns before the checks, which may end the test early, so that the folder
  // can be cleaned up.
  std::filesystem::permissions(config_dir, std::filesystem::perms::owner_all);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Permission denied (os error 13)");
  EXPECT_FALSE(std::filesystem::exists(config_file));
}

TEST_F(ServerConfig, SourcesInTheirOrder) {
  // env, user file, system file (with its lock) -> the address and where it came from.
  struct Case {
    const char* name;
    // Which sources are present in the case; locked has an effect only together with system, as it
    // is written into that file.
    bool env, user, system, locked;
    std::optional<std::string> url;
    AddressSource source;
  };
  // Each row adds a source of higher rank to those of the row before, and the expected address
  // moves with it. The last row keeps all three and turns on the lock, which moves the
  // administrator's file from last place to first.
  const std::vector<Case> cases = {
      {"nothing", false, false, false, false, std::nullopt, AddressSource::Environment},
      {"system_alone", false, false, true, false, "https://system.example",
       AddressSource::SystemFile},
      {"user_before_system", false, true, true, false, "https://user.example",
       AddressSource::UserFile},
      {"env_before_both", true, true, true, false, "https://env.example",
       AddressSource::Environment},
      {"lock_before_everything", true, true, true, true, "https://system.example",
       AddressSource::SystemLock},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(config_file);
    std::filesystem::remove(system_file);
    ::unsetenv("TOVINA_SERVER_URL");
    if (c.env) ::setenv("TOVINA_SERVER_URL", "https://env.example", 1);
    if (c.user) write_bytes(config_file, R"({"serverUrl":"https://user.example"})");
    if (c.system) {
      // The flag is written out in both cases, so an explicit false is shown to behave as a plain
      // default.
      write_bytes(system_file, std::string(R"({"serverUrl":"https://system.example",)") +
                                   R"("serverUrlLocked":)" + (c.locked ? "true" : "false") + "}");
    }
    const auto address = resolve_server_address(*app);
    EXPECT_EQ(configured_server_url(*app), c.url) << c.name;
    // The "nothing" case ends here: there is no address whose source could be compared, and the
    // source in its row is just a filler.
    if (!c.url) continue;
    ASSERT_TRUE(address) << c.name;
    EXPECT_EQ(address->source, c.source) << c.name;
    // The expected path follows from the source: the user's file, an empty path for the
    // environment, and the administrator's file whether it is locked or not.
    const auto expected_file = c.source == AddressSource::UserFile      ? config_file
                               : c.source == AddressSource::Environment ? std::filesystem::path()
                                                                        : system_file;
    EXPECT_EQ(address->file, expected_file) << c.name;
  }
}

}  // namespace
}  // namespace tovina::app
