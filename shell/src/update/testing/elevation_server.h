// Test support: a root process's answer to elevate_via_socket.py, the stand-in elevating
// program of an unprivileged caller. Like the daemon behind pkexec, it runs the requested
// command as root after "approval": only /bin/sh -c SCRIPT, only for the expected caller.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovina::update::testing {

class ElevationServer {
 public:
  // Listens at `socket_path` (which anyone may connect to) for requests from `caller`. An
  // approved command runs behind `wrapper` (its argv, then the command's), as a fault point.
  ElevationServer(const std::filesystem::path& socket_path, uid_t caller,
                  std::vector<std::string> wrapper = {});
  ~ElevationServer();
  ElevationServer(const ElevationServer&) = delete;
  ElevationServer& operator=(const ElevationServer&) = delete;

  struct Request {
    uid_t uid;                      // the connecting process's user
    std::vector<std::string> argv;  // what it asked to run
    int status;                     // the exit status it got back; -1: refused
  };
  std::vector<Request> requests() const;

 private:
  void serve();
  void answer(int connection);

  int listener_ = -1;
  uid_t caller_;
  std::vector<std::string> wrapper_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace tovina::update::testing
