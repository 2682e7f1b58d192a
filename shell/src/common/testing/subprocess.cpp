/*
 * Starts child processes with posix_spawnp and, for a complete run, feeds input and gathers output
 * in one poll loop. spawn makes the requested pipes, turns them into file actions and hands the
 * kept ends to the caller in Child. run builds on spawn, closes those ends itself and then reaps
 * the child through wait_for. Until the handover, Pipe objects own the descriptors, so an early
 * return closes them.
 */
#include "common/testing/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace tovina::testing {
namespace {

// Leaves -1 behind, so a second call does nothing and poll skips the entry.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One standard stream of the child: `mine` is the end this process keeps, `theirs` the end
// the child gets; both -1 when the stream is not a pipe.
struct Pipe {
  int mine = -1;
  int theirs = -1;
  ~Pipe() {
    close_fd(mine);
    close_fd(theirs);
  }
};

// pipe2 puts the read end in ends[0], so a child that reads gets ends[0] and this process keeps
// ends[1]. For the other stream kinds `into` stays at -1.
Result<void> make_pipe(Stream kind, bool child_reads, Pipe& into) {
  if (kind != Stream::pipe) return {};
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return fail("pipe: " + os_error_text(errno));
  into.mine = child_reads ? ends[1] : ends[0];
  into.theirs = child_reads ? ends[0] : ends[1];
  return {};
}

// Stream::inherit adds no action, which leaves the child with this process's own descriptor.
void add_stream(posix_spawn_file_actions_t& actions, Stream kind, const Pipe& pipe, int target,
                int null_flags) {
  if (kind == Stream::pipe) posix_spawn_file_actions_adddup2(&actions, pipe.theirs, target);
  if (kind == Stream::null) {
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
  }
}

}  // namespace

Result<Child> spawn(const std::vector<std::string>& argv, SpawnOptions options) {
  if (argv.empty()) return fail("no program to run");
  Pipe in, out, err;
  TOVINA_TRY(make_pipe(options.in, true, in));
  TOVINA_TRY(make_pipe(options.out, false, out));
  TOVINA_TRY(make_pipe(options.err, false, err));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  add_stream(actions, options.in, in, 0, O_RDONLY);
  add_stream(actions, options.out, out, 1, O_WRONLY);
  add_stream(actions, options.err, err, 2, O_WRONLY);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number, so rc is reported and not errno.
  if (rc != 0) return fail(argv[0] + ": " + os_error_text(rc));

  Child child;
  child.pid = pid;
  // A fresh Child holds -1, so after the swap the Pipe destructors close only the child's ends
  // here. If a write end of an output stayed open in this process, reading that output would never
  // reach end of file.
  std::swap(child.in, in.mine);
  std::swap(child.out, out.mine);
  std::swap(child.err, err.mine);
  return child;
}

Result<int> wait_for(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("waitpid: " + os_error_text(errno));
  }
  return status;
}

int Finished::exit_code() const {
  // Exit codes lie in 0 to 255, so -1 cannot be mistaken for one.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

Result<Finished> run(const std::vector<std::string>& argv, std::optional<std::string_view> input) {
  SpawnOptions options;
  if (input) {
    options.in = Stream::pipe;
    // A child that exits without reading all its input must give EPIPE, not kill the test.
    static const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipe_ignored;
  }
  Child child = TOVINA_TRY(spawn(argv, options));

  Finished done;
  std::string_view rest = input.value_or(std::string_view{});
  if (rest.empty()) close_fd(child.in);
  // A blocking write of more than the pipe holds would wait for the child, while the child
  // waits for its full output pipe to be read.
  if (child.in >= 0) fcntl(child.in, F_SETFL, fcntl(child.in, F_GETFL) | O_NONBLOCK);
  // Ends when both outputs are closed, not when the child exits. poll ignores negative descriptors
  // and gives them revents 0.
  while (child.out >= 0 || child.err >= 0) {
    pollfd fds[3] = {{child.in, POLLOUT, 0}, {child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (child.in >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(child.in, rest.data(), rest.size());
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
      // EINTR and EAGAIN keep the rest for a later round; another error, such as EPIPE, gives up
      // on the input. Closing after the last byte gives the child its end of file.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || rest.empty()) close_fd(child.in);
    }
    auto drain = [](int& fd, short revents, std::string& into) {
      if (fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close_fd(fd);
      }
    };
    drain(child.out, fds[1].revents, done.out);
    drain(child.err, fds[2].revents, done.err);
  }
  close_fd(child.in);
  close_fd(child.out);
  close_fd(child.err);
  done.wait_status = TOVINA_TRY(wait_for(child.pid));
  return done;
}

}  // namespace tovina::testing
