/*
 * Proves an unpacked bundle by running its program and comparing what it prints with the announced
 * version. prove_bundle() first looks at the file, then run_version() starts it with a bare
 * environment and collects its output and exit status until the output ends or time runs out. The
 * verdict is then taken in order: time limit, signal, exit status, name, version.
 */
#include "update/bundle_proof.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "common/text.h"

namespace tovina::update {
namespace {

// More than any version line; a program that prints more is not ours.
constexpr std::size_t kOutputLimit = 512;
constexpr std::string_view kLead = "Tovina Desktop ";

struct Run {
  int status = 0;
  bool timed_out = false;
  std::string out;
};

// The child changes to "/" before the program is executed, so a relative path would be looked up
// from there; pass an absolute one.
Result<Run> run_version(const std::filesystem::path& program) {
  std::array<int, 2> fds;
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return fail(os_error_text(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Runs after the pipe has become descriptor 1, and closes whatever else the child inherited from
  // the shell.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  // No display, no session bus, no library path: it must answer from its own files. Its own
  // process group, so a child it leaves behind is ended with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask and default handlers keep the calling thread's blocked or ignored signals from
  // passing to the program.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  std::string path = program.string();
  std::string flag = "--version";
  char* argv[] = {path.data(), flag.data(), nullptr};
  std::string env_path = "PATH=/usr/bin:/bin";
  std::string env_lang = "LC_ALL=C";
  char* envp[] = {env_path.data(), env_lang.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp);
  // The parent's copy of the write end is closed next; while it stayed open, read() would never
  // report the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return fail("The updated program could not be started: " + os_error_text(spawned));
  }

  Run run;
  const auto deadline = std::chrono::steady_clock::now() + kProofTimeLimit;
  std::array<char, 512> buffer;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Checked on each round, so a program that keeps printing cannot stretch the limit.
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past the limit is read but dropped, so the program does not block on a full pipe.
    // With 500 bytes held and 100 read, 12 are kept.
    run.out.append(buffer.data(),
                   std::min<std::size_t>(static_cast<std::size_t>(n),
                                         kOutputLimit - std::min(run.out.size(), kOutputLimit)));
  }
  ::close(fds[0]);
  // Must come before the wait, which would otherwise last as long as the program does.
  if (run.timed_out) ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  // Whatever it started goes with it.
  ::kill(-pid, SIGKILL);
  return run;
}

}  // namespace

Result<void> prove_bundle(const std::filesystem::path& bundle, std::string_view version) {
  const std::filesystem::path program = bundle / kProgramName;
  struct stat st;
  // lstat does not follow a symbolic link, so a link in the program's place is refused even when
  // it leads to an executable.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) {
    return fail(kNoProgramText);
  }
  const Run run = TOVINA_TRY(run_version(program));
  // Comes before the signal check, since a run stopped at the limit was killed and would be
  // reported as ended by a signal.
  if (run.timed_out) {
    return fail("The updated program did not report its version within " +
                std::to_string(kProofTimeLimit.count()) + " seconds");
  }
  if (!WIFEXITED(run.status)) {
    return fail("The updated program was ended by signal " + std::to_string(WTERMSIG(run.status)) +
                " when asked for its version");
  }
  if (WEXITSTATUS(run.status) != 0) {
    return fail("The updated program ended with status " + std::to_string(WEXITSTATUS(run.status)) +
                " when asked for its version");
  }
  std::string_view line = run.out;
  // One final newline is allowed but not required; any newline left after this means more than one
  // line, which is refused below.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (!line.starts_with(kLead) || line.find('\n') != std::string_view::npos) {
    return fail("The updated program does not report itself as Tovina Desktop: \"" +
                text::utf8_lossy(text::trim_unicode_whitespace(line)) + "\"");
  }
  line.remove_prefix(kLead.size());
  // The rest must match exactly: "Tovina Desktop 1.4.0" passes for 1.4.0 but not for 1.4.
  if (line != version) {
    return fail("The updated program reports version " + text::utf8_lossy(line) + ", not " +
                std::string(version));
  }
  return {};
}

}  // namespace tovina::update
