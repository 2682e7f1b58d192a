// The Secret Service store where there is none: a private session bus on which no Secret
// Service runs or can be started (tests/keyring/run-with-keyring.sh --no-keyring), and a
// process with no reachable session bus at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/secret_service/secret_store.h"

extern char** environ;

namespace tovina::secret_service {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string no_access_prefix = "Couldn't access platform secure storage: ";

TEST(SecretServiceStoreUnavailable, NoServiceOnTheBusIsNoAccess) {
  SecretServiceStore store;
  auto collection = store.open_default_collection();
  ASSERT_FALSE(collection);
  EXPECT_THAT(collection.error(), StartsWith(no_access_prefix));
  // The bus's own explanation fills the slot.
  EXPECT_THAT(collection.error(), HasSubstr("org.freedesktop.secrets"));
}

// Started again by UnreachableSessionBusIsNoAccess with TOVINA_PROBE_OUTPUT set, the
// program only opens the store in the environment it was given, writes the outcome to that
// file and exits before any test runs.
const bool probe_done = [] {
  const char* out = std::getenv("TOVINA_PROBE_OUTPUT");
  if (out == nullptr) return false;
  SecretServiceStore store;
  auto collection = store.open_default_collection();
  std::ofstream(out) << (collection ? std::string("opened") : collection.error());
  std::_Exit(0);
}();

TEST(SecretServiceStoreUnavailable, UnreachableSessionBusIsNoAccess) {
  char dir_template[] = "/tmp/tovina-probe.XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string output = dir + "/result";

  // A fresh process: the bus connection of this one is already made.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") || entry.starts_with("DISPLAY=")) continue;
    env_strings.push_back(entry);
  }
  env_strings.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/no-bus-here");
  env_strings.push_back("TOVINA_PROBE_OUTPUT=" + output);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {exe.data(), nullptr};

  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(probe_done);

  std::ifstream in(output);
  std::string result((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(output.c_str());
  rmdir(dir.c_str());
  EXPECT_THAT(result, StartsWith(no_access_prefix));
  EXPECT_GT(result.size(), no_access_prefix.size());
}

}  // namespace
}  // namespace tovina::secret_service
