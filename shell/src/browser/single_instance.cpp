/*
 * Decides by a file lock which process is the user's shell, and passes raise requests over a unix
 * socket beside it. claim_or_raise loops: whoever gets the lock replaces the socket and returns a
 * Claim; whoever does not connects, sends one line and acts on the answer. On the holder's side
 * Claim::accept yields a Peer, read_available collects its line, and answer replies and closes.
 * The socket path is touched only under the lock, which is why release gives up the socket before
 * the lock.
 */
#include "browser/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "browser/private_files.h"
#include "platform/user_folders/user_folders.h"

namespace tovina::webview::instance {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest valid line is 6 + 256 = 262 bytes. The limit only stops a sender that never ends its
// line.
constexpr std::size_t kMaxRequest = 300;  // "raise " and a startup id of at most 256
constexpr std::size_t kMaxStartupId = 256;
constexpr char kRaiseWord[] = "raise";
constexpr milliseconds kRetryStep{50};

// The kernel supplies the peer's user id, so the other side cannot choose it. A failed query
// counts as another user.
bool same_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  const std::string& text = path.native();
  // An equal length is refused too, as the terminating null must fit; the copy below takes it
  // along.
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// The locked file, -1 when another process holds the lock, -2 when the file cannot be opened.
int try_lock(const Paths& paths) {
  // O_CLOEXEC matters to the lock: a started program that inherited the descriptor would keep it
  // held after the shell ends.
  const int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -2;
  // flock belongs to the open file, not to the process, so a second open within the same process
  // is refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Result<int> listen_at(const Paths& paths) {
  sockaddr_un addr{};
  if (!fill_address(paths.socket, addr)) return fail("the socket path is too long");
  // Under the lock nobody else listens here: what is left is a dead holder's.
  ::unlink(paths.socket.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(os_error_text(errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(os_error_text(err));
  }
  return fd;
}

// A connection to the holder's socket, or -1 (no socket yet, or no longer).
int connect_to(const Paths& paths, milliseconds timeout) {
  sockaddr_un addr{};
  if (!fill_address(paths.socket, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Splits milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
  timeval tv{static_cast<time_t>(timeout.count() / 1000),
             static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // The user check comes before any byte is sent, so the startup id goes only to a process of the
  // same user.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !same_user(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Ending makes the caller try the lock again; Silent makes it give up.
enum class Reply { Raised, Ending, Silent };

Reply ask_to_raise(int fd, const std::string& startup_id, milliseconds timeout) {
  std::string request = kRaiseWord;
  if (!startup_id.empty()) request += " " + startup_id;
  request += "\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return Reply::Ending;  // the holder closed its socket meanwhile
  }
  std::string answer;
  const auto deadline = Clock::now() + timeout;
  while (answer.find('\n') == std::string::npos && answer.size() < 16) {
    // The time left is computed anew each round, so interrupted waits and partial answers do not
    // extend the deadline.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Reply::Silent;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Reply::Silent;
    char buf[16];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Reply::Ending;  // closed unanswered: its loop has ended
    answer.append(buf, static_cast<std::size_t>(n));
  }
  // Any other complete answer is treated like "ending", which leads to another try and not to an
  // error.
  return answer == "raised\n" ? Reply::Raised : Reply::Ending;
}

}  // namespace

Paths paths_in(const std::filesystem::path& runtime_dir, std::string_view identifier) {
  Paths p;
  p.folder = runtime_dir / std::string(identifier);
  p.lock = p.folder / "instance.lock";
  p.socket = p.folder / "instance.socket";
  return p;
}

Result<Paths> paths_for(std::string_view identifier) {
  return paths_in(TOVINA_TRY(user_folders::runtime()), identifier);
}

std::string sanitise_startup_id(std::string_view id) {
  if (id.size() > kMaxStartupId) return {};
  for (char c : id) {
    // Blank and newline frame the request, so neither may occur in an id. Bytes above 127 fail on
    // either kind of char: negative ones are below the blank, positive ones above '~'.
    if (c <= ' ' || c > '~') return {};
  }
  return std::string(id);
}

Peer::~Peer() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads until the socket is empty or a verdict is reached. The buffer outlives the call, so "rai"
// followed later by "se\n" still forms one request; after More, call again when the descriptor is
// readable.
Peer::Read Peer::read_available() {
  for (;;) {
    char buf[128];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::More;
    // End of input lands here too, even when an unfinished "raise" is in the buffer.
    if (n <= 0) return Read::Bad;
    buffer_.append(buf, static_cast<std::size_t>(n));
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
      if (buffer_.size() > kMaxRequest) return Read::Bad;
      continue;
    }
    // For "raise\nraise\n" the first newline is at 5, and 6 is not the buffer's 12 bytes.
    if (end + 1 != buffer_.size()) return Read::Bad;  // one request per connection
    std::string_view line(buffer_.data(), end);
    if (line == kRaiseWord) return Read::Request;
    const std::string_view lead = "raise ";
    if (!line.starts_with(lead)) return Read::Bad;
    startup_id_ = sanitise_startup_id(line.substr(lead.size()));
    // "raise " with nothing valid behind it is refused; a launch without an id sends the bare
    // word.
    return startup_id_.empty() ? Read::Bad : Read::Request;
  }
}

// Works once: later calls find fd_ at -1. A failed send is ignored, since the launcher takes a
// connection closed without an answer as Ending.
void Peer::answer(Answer answer) {
  if (fd_ < 0) return;
  const char* text = answer == Answer::Raised ? "raised\n" : "ending\n";
  (void)::send(fd_, text, std::strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd_);
  fd_ = -1;
}

std::unique_ptr<Peer> Claim::accept() {
  while (listen_fd_ >= 0) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // These concern one call or one aborted connection, so the next waiting one is tried. Other
      // errors, an empty queue among them, give nullptr.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return nullptr;
    }
    if (same_user(fd)) return std::make_unique<Peer>(fd);
    ::close(fd);
  }
  return nullptr;
}

void Claim::release() {
  if (listen_fd_ >= 0) {
    // The socket goes first, under the lock, so the next holder never finds ours.
    ::unlink(paths_.socket.c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  // Closing drops the lock but leaves the lock file. Were it unlinked, one launch could lock the
  // old file while another locks a new one under the same name.
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

// Unavailable is a successful result, meant for running without a claim; only an unresponsive
// holder is a failure. The release deadline is tested between rounds, so a round in progress may
// still use its answer time-out.
Result<Outcome> claim_or_raise(const Paths& paths, const Options& options) {
  if (auto folder = ensure_private_folder(paths.folder); !folder) {
    return Outcome{Outcome::Kind::Unavailable, nullptr, folder.error()};
  }
  // Checked before the loop because connect_to reports a path that is too long as -1, which would
  // look like a holder that is still starting.
  if (sockaddr_un addr{}; !fill_address(paths.socket, addr)) {
    return Outcome{Outcome::Kind::Unavailable, nullptr, "the socket path is too long"};
  }
  const std::string startup_id = sanitise_startup_id(options.startup_id);
  const auto deadline = Clock::now() + options.release_timeout;
  for (;;) {
    const int lock = try_lock(paths);
    if (lock == -2) {
      return Outcome{Outcome::Kind::Unavailable, nullptr, "cannot open " + paths.lock.string()};
    }
    if (lock >= 0) {
      auto listening = listen_at(paths);
      if (!listening) {
        ::close(lock);
        return Outcome{Outcome::Kind::Unavailable, nullptr, listening.error()};
      }
      return Outcome{Outcome::Kind::Claimed, std::make_unique<Claim>(paths, lock, *listening), {}};
    }
    if (const int fd = connect_to(paths, options.answer_timeout); fd >= 0) {
      const Reply reply = ask_to_raise(fd, startup_id, options.answer_timeout);
      ::close(fd);
      if (reply == Reply::Raised) return Outcome{Outcome::Kind::Raised, nullptr, {}};
      // The holder accepted the request but said nothing, so waiting out the release time-out is
      // skipped.
      if (reply == Reply::Silent) return fail(kNotRespondingText);
    }
    // Locked, and no answer to be had: the holder is starting or ending. Wait for it.
    if (Clock::now() >= deadline) return fail(kNotRespondingText);
    std::this_thread::sleep_for(kRetryStep);
  }
}

}  // namespace tovina::webview::instance
