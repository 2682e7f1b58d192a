// Test helpers: a loopback HTTP/HTTPS server in a child process (test_server.py), a scratch
// folder, certificates made with openssl, and running a tool.
//
// For tests only. Not thread-safe: use each object from one test thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tovina::testing {

// A fresh folder under the system temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct LoggedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name, ignoring case.
  std::optional<std::string> header(std::string_view name) const;
};

// The server runs until the object is destroyed. Routes: see test_server.py.
class TestServer {
 public:
  struct Tls {
    std::filesystem::path cert;
    std::filesystem::path key;
  };
  static Result<std::unique_ptr<TestServer>> start(std::optional<Tls> tls = std::nullopt);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://...", optionally with another host name.
  std::string base_url(std::string_view host = "127.0.0.1") const;
  void set_routes(const nlohmann::json& routes);
  std::vector<LoggedRequest> requests() const;

 private:
  TestServer() = default;
  std::unique_ptr<ScratchDir> dir_;
  int pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

// An HTTP proxy on loopback that tunnels CONNECT requests (connect_proxy.py) and logs each
// request line, such as "CONNECT 127.0.0.1:4443 HTTP/1.1".
class ConnectProxy {
 public:
  static Result<std::unique_ptr<ConnectProxy>> start();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  int port() const { return port_; }
  std::vector<std::string> request_lines() const;

 private:
  ConnectProxy() = default;
  std::unique_ptr<ScratchDir> dir_;
  int pid_ = -1;
  int port_ = 0;
};

// Runs a program (no shell), waits for it, and returns its standard output; fails with its
// standard error when it exits with another status than 0.
Result<std::string> run_tool(const std::vector<std::string>& argv);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view data);
std::string base64_encode(std::string_view data);

// A test certificate authority the system does not trust, and server certificates from it.
struct TestPki {
  std::filesystem::path ca_cert;
  // For 127.0.0.1 and localhost.
  TestServer::Tls loopback;
  // For "other.test" only, so a connection to 127.0.0.1 has a host name mismatch.
  TestServer::Tls other_host;
};
Result<TestPki> make_test_pki(const std::filesystem::path& dir);

}  // namespace tovina::testing
