/*
 * Checks the three paths, builds the Linux install script from them and starts the elevating
 * program with /bin/sh, -c and that script as its last arguments. The child's error output comes
 * back through a pipe, which is read to its end before the child is waited for. The exit status
 * alone decides between success and failure; the output only adds detail to the failure text.
 */
#include "update/privileged_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "common/text.h"
#include "update/elevate_program.h"
#include "update/privileged_script.h"

extern char** environ;

namespace tovina::update {
namespace {

// Enough of the error output to name what went wrong; the rest is read and dropped.
constexpr std::size_t kErrorOutputLimit = 4096;

Result<void> check_path(const std::filesystem::path& path) {
  if (!path.is_absolute() || !text::is_valid_utf8(path.native())) {
    return fail("Refusing to run the privileged install with the path \"" +
                text::utf8_lossy(path.native()) + "\"");
  }
  return {};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Setting -1 makes a second call harmless: the destructor also runs after an early reset() and
  // must not close a number that has since been given to another file.
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Trims first, so "a\nb\n" gives "b" and not the empty text after the final newline. Blank input
// gives an empty string, which the caller takes as no detail. The cut at kErrorOutputLimit can
// split a character, hence utf8_lossy.
std::string last_line(std::string_view text) {
  text = text::trim_unicode_whitespace(text);
  const auto nl = text.rfind('\n');
  if (nl != std::string_view::npos) text.remove_prefix(nl + 1);
  return text::utf8_lossy(text);
}

}  // namespace

Result<void> move_into_place_with(const std::vector<std::string>& elevator,
                                  const std::filesystem::path& updated,
                                  const std::filesystem::path& bundle,
                                  const std::filesystem::path& backup) {
  if (elevator.empty() || elevator.front().empty()) {
    return fail("No program is set to run the privileged install");
  }
  TOVINA_TRY(check_path(updated));
  TOVINA_TRY(check_path(bundle));
  TOVINA_TRY(check_path(backup));

  const std::string script = linux_install_script(updated, bundle, backup);
  std::vector<std::string> args = elevator;
  args.insert(args.end(), {"/bin/sh", "-c", script});
  // These pointers lead into the strings of args, so args must stay alive and unchanged until
  // posix_spawnp has returned.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::array<int, 2> pipe_fds;
  if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return fail(os_error_text(errno));
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);

  // Standard input reads nothing, so no step can stop to ask; only the three standard streams
  // reach a program that will run as root.
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
  // Actions run in the order they were added: closing from 3 up before the dup2 would take away
  // the pipe end that becomes stream 2.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  pid_t pid = -1;
  const int spawn_error = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
  // While the parent holds a write end, the read below could never reach end of file.
  write_end.reset();
  if (spawn_error != 0) {
    return fail(elevator.front() + ": " + os_error_text(spawn_error));
  }

  std::string errors;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = read(read_end.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With 4000 bytes kept and 500 read, room is 96; once 4096 are kept it is 0, yet reading goes
    // on so the child cannot block on a full pipe.
    const std::size_t room = kErrorOutputLimit - std::min(errors.size(), kErrorOutputLimit);
    errors.append(buffer.data(), std::min(static_cast<std::size_t>(n), room));
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};

  std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                      : "was ended by signal " + std::to_string(WTERMSIG(status));
  const std::string detail = last_line(errors);
  if (!detail.empty()) how += ": " + detail;
  return fail("The privileged install " + how);
}

Result<void> move_into_place_with_privileges(const std::filesystem::path& updated,
                                             const std::filesystem::path& bundle,
                                             const std::filesystem::path& backup) {
  return move_into_place_with({std::string(kElevateProgram)}, updated, bundle, backup);
}

}  // namespace tovina::update
