// One shell per user: the first process takes a claim in the user's runtime folder; a later
// launch asks the holder to raise its window and ends.
//
// The claim is an exclusive lock (flock) on a file in a folder that only the user can enter
// (0700, owned by the user), so the kernel drops it when the holder dies, whatever the way.
// Beside the lock, a unix socket takes raise requests. Both ends check that the peer runs as
// the same user. A request carries only the launcher's startup notification id (printable
// ASCII, or nothing); the answer is one word: "raised", or "ending" from a holder that is on
// its way out, after which the new launch waits a bounded time for the lock and takes over.
//
// Threads: a Claim and its Peers belong to one thread (the main thread of the running shell);
// claim_or_raise blocks for at most the time-outs in its options.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tovina::webview::instance {

struct Paths {
  std::filesystem::path folder, lock, socket;
};

// The claim's files in `runtime_dir`/`identifier`; paths_for takes the user's runtime folder
// (user_folders::runtime: $XDG_RUNTIME_DIR, else the cache folder), and fails when there is none.
Paths paths_in(const std::filesystem::path& runtime_dir, std::string_view identifier);
Result<Paths> paths_for(std::string_view identifier);

// One connection from a later launch, non-blocking.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  enum class Read { More, Request, Bad };
  int fd() const { return fd_; }
  // Reads what has arrived; Request once a whole, well-formed request line is in, Bad for
  // anything else (unknown words, over-long lines, end of input before a line).
  Read read_available();
  // The sanitised startup id of the request, possibly empty.
  const std::string& startup_id() const { return startup_id_; }
  enum class Answer { Raised, Ending };
  // Sends the answer (without blocking) and closes the connection.
  void answer(Answer answer);

 private:
  int fd_;
  std::string buffer_;
  std::string startup_id_;
};

// The running shell's claim. Releasing it (or destroying it) removes the socket and drops the
// lock; a launch after that takes the claim itself.
class Claim {
 public:
  Claim(Paths paths, int lock_fd, int listen_fd)
      : paths_(std::move(paths)), lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  ~Claim() { release(); }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  bool held() const { return lock_fd_ >= 0; }
  // The listening socket, non-blocking: readable when a later launch connects.
  int listen_fd() const { return listen_fd_; }
  // The next waiting connection from a process of the same user; nullptr when none waits.
  // Connections of other users are closed unread.
  std::unique_ptr<Peer> accept();
  void release();

 private:
  Paths paths_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

struct Options {
  std::string startup_id;  // sent with the raise request; dropped unless printable ASCII
  std::chrono::milliseconds answer_timeout{5000};    // for the holder's answer
  std::chrono::milliseconds release_timeout{10000};  // for an ending holder to let go
};

struct Outcome {
  enum class Kind {
    Claimed,      // this process holds the claim
    Raised,       // the running shell raised its window: end with status 0
    Unavailable,  // the claim cannot be taken here (no private folder): run without it
  } kind = Kind::Unavailable;
  std::unique_ptr<Claim> claim;  // when Claimed
  std::string reason;            // when Unavailable
};

inline constexpr char kNotRespondingText[] =
    "another Tovina Desktop of this user is running and does not respond";

// Takes the claim, or has the holder raise its window. Fails with kNotRespondingText when a
// holder neither answers within answer_timeout nor lets go within release_timeout.
Result<Outcome> claim_or_raise(const Paths& paths, const Options& options);

// A startup id as it may travel: printable ASCII without blanks, at most 256 characters;
// anything else gives the empty text.
std::string sanitise_startup_id(std::string_view id);

}  // namespace tovina::webview::instance
