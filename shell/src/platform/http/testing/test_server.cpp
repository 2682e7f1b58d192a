#include "platform/http/testing/test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tovina::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Spawned {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Result<Spawned> spawn(const std::vector<std::string>& argv) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return fail(os_error_text(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return fail(argv[0] + ": " + os_error_text(rc));
  }
  return Spawned{pid, out[0], err[0]};
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovina-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

Result<std::unique_ptr<TestServer>> TestServer::start(std::optional<Tls> tls) {
  std::unique_ptr<TestServer> server(new TestServer());
  server->dir_ = std::make_unique<ScratchDir>();
  server->tls_ = tls.has_value();
  server->set_routes(nlohmann::json::object());
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   TOVINA_HTTP_TEST_SERVER_SCRIPT,
                                   "--routes",
                                   (server->dir_->path() / "routes.json").string(),
                                   "--log",
                                   (server->dir_->path() / "requests.log").string()};
  if (tls) {
    argv.insert(argv.end(), {"--cert", tls->cert.string(), "--key", tls->key.string()});
  }
  auto child = spawn(argv);
  if (!child) return std::unexpected(child.error());
  server->pid_ = child->pid;
  close(child->err);

  std::string line;
  pollfd p{child->out, POLLIN, 0};
  while (line.find('\n') == std::string::npos) {
    if (poll(&p, 1, 20000) <= 0) break;
    char buf[64];
    ssize_t n = read(child->out, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(child->out);
  if (line.find('\n') == std::string::npos) return fail("the test server did not start");
  server->port_ = std::atoi(line.c_str());
  if (server->port_ <= 0) return fail("the test server reported no port");
  return server;
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string TestServer::base_url(std::string_view host) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port_);
}

void TestServer::set_routes(const nlohmann::json& routes) {
  // Written beside and renamed, so the server never reads half a table.
  auto tmp = dir_->path() / "routes.json.new";
  write_file(tmp, routes.dump());
  std::filesystem::rename(tmp, dir_->path() / "routes.json");
}

std::vector<LoggedRequest> TestServer::requests() const {
  std::vector<LoggedRequest> out;
  std::istringstream lines(read_file(dir_->path() / "requests.log"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    LoggedRequest r;
    r.method = j["method"];
    r.target = j["target"];
    for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::string> run_tool(const std::vector<std::string>& argv) {
  auto child = spawn(argv);
  if (!child) return std::unexpected(child.error());
  std::string out, err;
  pollfd fds[2] = {{child->out, POLLIN, 0}, {child->err, POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  waitpid(child->pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(argv[0] + " failed (status " + std::to_string(status) + "): " + err + out);
  }
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string base64_encode(std::string_view data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = data.size() - i;
  if (rest == 1) {
    unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<TestPki> make_test_pki(const std::filesystem::path& dir) {
  TestPki pki;
  auto p = [&](const char* name) { return (dir / name).string(); };
  pki.ca_cert = p("ca.pem");
  TOVINA_TRY(run_tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                       p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                       "/CN=Tovina Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  auto leaf = [&](const char* stem, const char* cn, const char* san) -> Result<TestServer::Tls> {
    std::string s = stem;
    write_file(dir / (s + ".ext"), std::string("subjectAltName=") + san +
                                       "\nbasicConstraints=CA:FALSE\n"
                                       "extendedKeyUsage=serverAuth\n");
    TOVINA_TRY(run_tool({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout",
                         p((s + ".key").c_str()), "-out", p((s + ".csr").c_str()), "-subj",
                         std::string("/CN=") + cn}));
    TOVINA_TRY(
        run_tool({"openssl", "x509", "-req", "-in", p((s + ".csr").c_str()), "-CA", p("ca.pem"),
                  "-CAkey", p("ca.key"), "-CAcreateserial", "-out", p((s + ".pem").c_str()),
                  "-days", "2", "-extfile", p((s + ".ext").c_str())}));
    return TestServer::Tls{dir / (s + ".pem"), dir / (s + ".key")};
  };
  pki.loopback = TOVINA_TRY(leaf("loopback", "127.0.0.1", "IP:127.0.0.1,DNS:localhost"));
  pki.other_host = TOVINA_TRY(leaf("other", "other.test", "DNS:other.test"));
  return pki;
}

}  // namespace tovina::testing
