/*
 * Checks that the start is captured from the running test process, and that a detached start gives
 * a process with exactly the requested state. The second test starts a real shell, finds it
 * through /proc by a marker in its command line, and reads its arguments, environment, session and
 * descriptors from there. The last test covers an executable that does not exist.
 */
#include "main/relaunch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tovina::main {
namespace {

// A file that cannot be opened reads as empty, so a process that ends during the search below
// simply does not match.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process whose command line holds the marker, or 0.
pid_t find_process_with(const std::string& marker) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process directories in /proc have all-digit names; other entries are passed over, which also
    // keeps std::stoi on digits.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (read_all(entry.path() / "cmdline").find(marker) != std::string::npos) {
      return static_cast<pid_t>(std::stoi(name));
    }
  }
  return 0;
}

TEST(Relaunch, StartIsCapturedFromThisProcess) {
  auto start = capture_start();
  ASSERT_TRUE(start) << start.error();
  EXPECT_EQ(start->executable, std::filesystem::read_symlink("/proc/self/exe"));
  ASSERT_FALSE(start->argv.empty());
  // Only the file names are compared, since argv[0] may be a relative path while the link target
  // is absolute.
  EXPECT_EQ(std::filesystem::path(start->argv[0]).filename(), start->executable.filename());
  EXPECT_FALSE(start->environment.empty());
}

// The new process: the same arguments and environment, its own session, standard streams on
// /dev/null, and nothing else of ours open (here a descriptor left inheritable on purpose).
TEST(Relaunch, StartsDetachedWithTheArgumentsAndEnvironment) {
  // The process id keeps test runs going on at the same time from finding each other's shell.
  const std::string marker = "relaunch-marker-" + std::to_string(getpid());
  StartState start;
  start.executable = "/bin/sh";
  // The trailing ":" leaves a command to run after sleep, so the shell cannot replace itself with
  // sleep and stays findable by its own command line. The marker and the last argument, with its
  // space, become $0 and $1 and are not run.
  start.argv = {"sh", "-c", "sleep 30; :", marker, "second argument"};
  start.environment = {"TOVINA_RELAUNCH_TEST=" + marker, "PATH=/usr/bin:/bin"};
  // Opened on a file other than /dev/null, so if it were inherited it would show up as an extra,
  // recognizable entry in the descriptor list.
  const int leaked = ::open("/dev/zero", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaked, 0);
  ASSERT_TRUE(start_detached(start));
  ::close(leaked);

  pid_t pid = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // start_detached gives back no process id, so the shell is polled for, for at most 10 seconds.
  while ((pid = find_process_with(marker)) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(pid, 0);
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::string expected_cmdline;
  // /proc shows each argument followed by a NUL, the last one included; environ below has the same
  // form.
  for (const auto& a : start.argv) expected_cmdline += a + '\0';
  EXPECT_EQ(read_all(proc / "cmdline"), expected_cmdline);
  std::string expected_env;
  for (const auto& e : start.environment) expected_env += e + '\0';
  EXPECT_EQ(read_all(proc / "environ"), expected_env);
  // A session leader's session id equals its own process id.
  EXPECT_EQ(getsid(pid), pid) << "a session of its own";
  std::vector<std::string> fds;
  for (const auto& fd : std::filesystem::directory_iterator(proc / "fd")) {
    fds.push_back(fd.path().filename().string() + " " +
                  std::filesystem::read_symlink(fd.path()).string());
  }
  // Directory order is unspecified, so the list is sorted before it is compared.
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
  ::kill(pid, SIGKILL);
}

TEST(Relaunch, AMissingExecutableIsTheSystemsText) {
  StartState start;
  start.executable = "/nonexistent/tovina-desktop";
  start.argv = {"tovina-desktop"};
  auto r = start_detached(start);
  ASSERT_FALSE(r);
  // The failure to execute comes back from the start call itself, as error 2 (ENOENT), not as a
  // later exit of the child.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovina::main
