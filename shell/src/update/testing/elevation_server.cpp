/*
 * Listens on a Unix socket from a background thread and answers one connection at a time: a
 * request is read to its end, judged by the peer's uid and its arguments, run if approved, and
 * answered with a single status byte. The constructor starts the thread only when the listener is
 * ready; the destructor stops and joins it before closing that descriptor. The thread and callers
 * of requests() share the request log under the mutex.
 */
#include "update/testing/elevation_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "common/testing/subprocess.h"

namespace tovina::update::testing {

ElevationServer::ElevationServer(const std::filesystem::path& socket_path, uid_t caller,
                                 std::vector<std::string> wrapper)
    : caller_(caller), wrapper_(std::move(wrapper)) {
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  if (listener_ >= 0 &&
      (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
       chmod(socket_path.c_str(), 0777) != 0 || listen(listener_, 4) != 0)) {
    close(listener_);
    listener_ = -1;
  }
  if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
}

ElevationServer::~ElevationServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::vector<ElevationServer::Request> ElevationServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ElevationServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long an idle loop takes to notice stop_; without it the
    // destructor's join would wait for another connection.
    if (poll(&p, 1, 50) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    close(connection);
  }
}

void ElevationServer::answer(int connection) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return;
  std::string data;
  char buffer[4096];
  // Reads until end of stream, so the client must shut down its sending side before it waits for
  // the status.
  for (ssize_t n; (n = read(connection, buffer, sizeof(buffer))) > 0;) data.append(buffer, n);

  Request request{peer.uid, {}, -1};
  // Each argument ends with a NUL: "/bin/sh\0-c\0id\0" gives three. Bytes after the last NUL are
  // dropped.
  for (std::size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos;
       start = end + 1) {
    request.argv.push_back(data.substr(start, end - start));
  }
  const bool approved = peer.uid == caller_ && request.argv.size() == 3 &&
                        request.argv[0] == "/bin/sh" && request.argv[1] == "-c";
  if (approved) {
    std::vector<std::string> argv = wrapper_;
    argv.insert(argv.end(), request.argv.begin(), request.argv.end());
    const auto ran = tovina::testing::run(argv, "");
    request.status = ran ? ran->exit_code() : -1;
  }
  // A status of -1 does not fit the one-byte reply, so it goes out as 126; the log keeps the -1.
  const unsigned char status = request.status < 0 ? 126 : request.status;
  (void)!write(connection, &status, 1);
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

}  // namespace tovina::update::testing
