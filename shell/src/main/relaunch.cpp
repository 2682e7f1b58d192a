/*
 * Copies the process's start from /proc/self and environ into a StartState, and later turns such a
 * state into the arguments of one posix_spawn call. The copies are owned strings, so later changes
 * to the environment do not reach the new process. In start_detached one err value runs through
 * the set-up: the first failure skips the remaining steps but still reaches the clean-up.
 */
#include "main/relaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <system_error>

#include "browser/private_files.h"

extern char** environ;

namespace tovina::main {

Result<StartState> capture_start() {
  StartState start;
  std::error_code ec;
  start.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec.value()));
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return fail(os_error_text(errno != 0 ? errno : ENOENT));
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t begin = 0;
  // The kernel ends each argument with a NUL, so "app\0-v\0\0" gives "app", "-v" and an empty
  // argument, which is kept. A last piece without its NUL is taken up to the end.
  while (begin < raw.size()) {
    std::size_t end = raw.find('\0', begin);
    if (end == std::string::npos) end = raw.size();
    start.argv.push_back(raw.substr(begin, end - begin));
    begin = end + 1;
  }
  // An empty command line still yields a program name, so argv is never empty on success.
  if (start.argv.empty()) start.argv.push_back(start.executable.string());
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) start.environment.emplace_back(*e);
  return start;
}

Result<void> start_detached(const StartState& start) {
  // These arrays borrow the strings of start, which must stay unchanged until posix_spawn returns.
  // Both need the closing null pointer, as for execve.
  std::vector<char*> argv, envp;
  for (const auto& a : start.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : start.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int err = posix_spawn_file_actions_init(&actions);
  if (err != 0) return fail(os_error_text(err));
  err = posix_spawnattr_init(&attr);
  if (err != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(os_error_text(err));
  }
  for (int fd : {0, 1, 2}) {
    if (err == 0) {
      err = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Whatever this process holds open (its X connection, a lock) is not the new one's.
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A fresh start: no blocked signals, every disposition the default.
  if (err == 0) {
    // The two signal sets filled in below take effect only because their flags are set here.
    err = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (err == 0) err = posix_spawnattr_setsigmask(&attr, &none);
  if (err == 0) err = posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = 0;
  if (err == 0) {
    const webview::UserMaskForChildren mask;
    // The path is used as it stands, without a PATH search, and the error comes back as the return
    // value, not in errno.
    err = posix_spawn(&pid, start.executable.c_str(), &actions, &attr, argv.data(), envp.data());
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return fail(os_error_text(err));
  return {};
}

}  // namespace tovina::main
