// A small HTTP(S) GET client over libcurl.
//
// TLS server certificates are checked against the operating system's trust store (curl's
// default CA bundle) unless a request's options say otherwise. The proxy is the desktop's,
// from GIO's resolver for the request's address (system_proxy.h); a redirect goes through the
// same one. Redirects are followed, a few hops, and only to https addresses: a network that
// can answer one plain-http hop could otherwise choose what the rest of the chain serves. A
// request that cannot connect within `connect_timeout`, receives no byte for `stall_timeout`
// or passes its deadline is ended with a text of ours; every other failure carries curl's own
// text.
//
// A transfer may carry a cancel token and a limit on its body's size (see Options).
//
// Threads: every function blocks the calling thread until the transfer ends and is safe to
// call from several threads at once (each call has its own curl handle). Call it from a
// worker thread, never from the user-interface thread. Callbacks run on the calling thread.
// CancelToken::cancel() is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::http {

struct Header {
  std::string name;
  std::string value;
};

// Finds a header by name, ignoring ASCII case. The first one wins.
const Header* find_header(const std::vector<Header>& headers, std::string_view name);

// The text of a redirect to an address that is not https.
inline constexpr char kInsecureRedirectText[] =
    "The server redirected the request to an address that is not https; the request was stopped";

// The text of a transfer ended by its cancel token.
inline constexpr char kCancelledText[] = "The transfer was cancelled";

// Ends transfers from another thread: cancel() stops every transfer that carries the token at
// once (it wakes the transfer's wait), and a transfer started afterwards ends before it
// connects. A token is never reset.
class CancelToken {
 public:
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

  // For the client: a waiting transfer registers the wake-up of its wait while it runs. The
  // token itself needs no transport, so its owner can hold one without loading the client.
  using Wake = void (*)(void* wait);
  void attach(void* wait, Wake wake);
  void detach(void* wait);

 private:
  struct Waiting {
    void* wait;
    Wake wake;
  };
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;  // guards waiting_: the cancelling thread and the transfer's thread
  std::vector<Waiting> waiting_;
};

// A bound on the body's size. A response whose Content-Length announces more is refused
// before its body is read (`announced_text`); a body that grows past it is cut off there
// (`exceeded_text`). Both texts are the caller's, as the transfer's failure.
struct BodyLimit {
  std::uint64_t bytes = 0;
  std::string announced_text;
  std::string exceeded_text;
};

struct Options {
  std::string user_agent;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::chrono::seconds connect_timeout{30};
  // Ends a transfer when no byte arrives for this long (waiting for the head included).
  std::chrono::seconds stall_timeout{60};
  long max_redirects = 5;
  // Ends the transfer when it has not finished this long after it started. With a floor rate
  // (bytes per second), the deadline grows by the time the announced body takes at that rate,
  // or the body limit's when no length is announced.
  std::optional<std::chrono::milliseconds> deadline;
  std::uint64_t deadline_floor_rate = 0;
  // What did not finish, in the deadline's text: "<subject> did not finish within N seconds;
  // it was stopped".
  std::string deadline_subject = "The transfer";
  CancelToken* cancel = nullptr;  // not owned; outlives the transfer
  std::optional<BodyLimit> body_limit;
};

struct Request {
  std::string url;
  std::vector<Header> headers;
};

// The head of the final response (after redirects).
struct ResponseHead {
  int status = 0;
  // From the status line; the standard phrase of the status when the server sent none.
  std::string reason;
  std::vector<Header> headers;

  const Header* header(std::string_view name) const { return find_header(headers, name); }
};

struct Response {
  ResponseHead head;
  std::string body;
};

// The standard reason phrase of a status ("Not Found" for 404), or "" when it has none.
std::string_view standard_reason(int status);

// Called once with the final response's head, before any body byte. Returning false stops
// the transfer at once: the body is not read and the call succeeds with that head.
using HeadHandler = std::function<bool(const ResponseHead&)>;
using ChunkHandler = std::function<void(std::span<const std::uint8_t>)>;

// Streams the body to `on_chunk` as it arrives. Fails with the transport's text when no
// response arrives or the body breaks off.
Result<ResponseHead> get_streaming(const Request& request, const Options& options,
                                   const HeadHandler& on_head, const ChunkHandler& on_chunk);

// Reads the whole body.
Result<Response> get(const Request& request, const Options& options);

}  // namespace tovina::http
