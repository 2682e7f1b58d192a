#include "platform/http/testing/test_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/testing/subprocess.h"

namespace tovina::testing {
namespace {

// Folds ASCII letters alone, by adding 32 ('A' is 65, 'a' is 97), so the result does not depend on
// the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Starts a loopback server script and reads the port it prints once it listens.
Result<std::pair<int, int>> spawn_listening(const std::vector<std::string>& argv,
                                            std::string_view what) {
  auto child = spawn(argv);
  if (!child) return std::unexpected(child.error());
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
  const int port = std::atoi(line.c_str());
  if (line.find('\n') == std::string::npos || port <= 0) {
    kill(child->pid, SIGTERM);
    (void)wait_for(child->pid);
    return fail(std::string(what) + " did not start");
  }
  return std::pair{child->pid, port};
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovina-test-XXXXXX").string();
  // mkdtemp replaces the X's inside the string it is given, so the real folder name is known only
  // after the call, and path_ is set from it then.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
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
  auto listening = spawn_listening(argv, "the test server");
  if (!listening) return std::unexpected(listening.error());
  std::tie(server->pid_, server->port_) = *listening;
  return server;
}

Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start() {
  std::unique_ptr<ConnectProxy> proxy(new ConnectProxy());
  proxy->dir_ = std::make_unique<ScratchDir>();
  write_file(proxy->dir_->path() / "requests.log", "");
  auto listening = spawn_listening({"/usr/bin/python3", TOVINA_HTTP_CONNECT_PROXY_SCRIPT, "--log",
                                    (proxy->dir_->path() / "requests.log").string()},
                                   "the proxy");
  if (!listening) return std::unexpected(listening.error());
  std::tie(proxy->pid_, proxy->port_) = *listening;
  return proxy;
}

ConnectProxy::~ConnectProxy() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    (void)wait_for(pid_);
  }
}

std::vector<std::string> ConnectProxy::request_lines() const {
  std::vector<std::string> out;
  std::istringstream lines(read_file(dir_->path() / "requests.log"));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    // The wait reaps the child and also holds back the removal of dir_, which is destroyed after
    // this body, until the server has stopped using its files.
    kill(pid_, SIGTERM);
    (void)wait_for(pid_);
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
  // Parses the whole log anew on each call. A log that does not exist yet reads as empty text and
  // gives an empty list.
  std::istringstream lines(read_file(dir_->path() / "requests.log"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    LoggedRequest r;
    r.method = j["method"];
    r.target = j["target"];
    // Each header is a [name, value] pair. Order and repeated names are kept, which
    // LoggedRequest::header() relies on to find the first match.
    for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::string> run_tool(const std::vector<std::string>& argv) {
  Finished done = TOVINA_TRY(run(argv));
  if (done.exit_code() != 0) {
    // Both output streams go into the message, since a tool may explain its failure on either one.
    return fail(argv[0] + " failed (status " + std::to_string(done.wait_status) + "): " + done.err +
                done.out);
  }
  return done.out;
}

// Returns the bytes unchanged, or an empty string when the file cannot be opened.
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
  // Three bytes make 24 bits, cut into four 6-bit indexes into the alphabet: "Man" becomes "TWFu".
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes may be left. The missing low bits are zero and '=' fills the group up to four
  // characters: "M" gives "TQ==" and "Ma" gives "TWE=".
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

// The folder must already exist. The authority comes first because its key and certificate sign
// both server certificates.
Result<TestPki> make_test_pki(const std::filesystem::path& dir) {
  TestPki pki;
  auto p = [&](const char* name) { return (dir / name).string(); };
  pki.ca_cert = p("ca.pem");
  // -nodes leaves the key without a passphrase, so openssl does not stop to ask for one.
  TOVINA_TRY(run_tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                       p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                       "/CN=Tovina Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  auto leaf = [&](const char* stem, const char* cn, const char* san) -> Result<TestServer::Tls> {
    std::string s = stem;
    // The extensions go in a file that is handed over at signing, where the subjectAltName entries
    // name the hosts the certificate is good for.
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
