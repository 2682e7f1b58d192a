/*
 * Runs the HTTP client's blocking calls against a scripted loopback server and checks the returned
 * head, body or error text, and in places the requests the server recorded. The plain-http tests
 * get a fresh server from their fixture, while the TLS tests share one set of test certificates
 * and start a server with the certificate they need. Where a test needs another trust store or
 * proxy configuration, it runs the probe program in a child process and compares the line it
 * prints. Handlers run on the test's own thread, so they write to captured locals without locking.
 */
#include "platform/http/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/http/testing/test_server.h"

namespace tovina::http {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using tovina::testing::ScratchDir;
using tovina::testing::TestServer;

// Client defaults plus a recognisable user agent, which the first test looks for in the recorded
// request. Tests that need other limits change their own copy.
Options options() {
  Options o;
  o.user_agent = "tovina-http-test/1.0";
  return o;
}

// A loopback port with nothing listening on it.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname() then reads back. The socket
  // closes without ever listening, so a connection to that port is refused.
  a.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  // The kernel fills in the port in network byte order; callers put it in a URL as a decimal
  // number and need host order.
  return ntohs(a.sin_port);
}

class HttpClientTest : public ::testing::Test {
 protected:
  // A new server per test means the request log starts empty, so tests can compare
  // requests().size() with absolute counts. A fatal failure here makes GoogleTest skip the test
  // body, which may therefore use `server` without a null check.
  void SetUp() override {
    auto s = TestServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
  }
  std::string url(std::string_view path) const { return server->base_url() + std::string(path); }
  std::unique_ptr<TestServer> server;
};

TEST_F(HttpClientTest, WholeBodyWithHeadAndRequestHeaders) {
  server->set_routes({{"/m.json",
                       {{"status", 200},
                        {"reason", "OK"},
                        {"headers", {{"X-Kind", "release"}}},
                        {"body", "{\"a\":1}"}}}});
  auto r = get({url("/m.json"), {{"Accept", "application/json"}, {"X-Extra", "1"}}}, options());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->head.status, 200);
  EXPECT_EQ(r->head.reason, "OK");
  EXPECT_EQ(r->body, "{\"a\":1}");
  // The route spells the name "X-Kind"; looking it up in lower case checks that header names are
  // matched without regard to case.
  ASSERT_NE(r->head.header("x-kind"), nullptr);
  EXPECT_EQ(r->head.header("x-kind")->value, "release");
  // The route sets no length itself; 7 is the byte count of {"a":1}.
  EXPECT_EQ(r->head.header("Content-Length")->value, "7");

  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/m.json");
  EXPECT_EQ(seen[0].header("User-Agent"), "tovina-http-test/1.0");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("X-Extra"), "1");
}

TEST_F(HttpClientTest, ReasonPhraseComesFromTheStatusLineOrTheStandardTable) {
  struct Case {
    const char* name;
    int status;
    // A JSON value rather than a string, so that a case can hold null, which makes the server send
    // a status line without a phrase.
    nlohmann::json reason;
    const char* expected;
  };
  // The 404 appears twice to show precedence: a phrase from the server wins, and the standard
  // table is used only when none was sent. 599 has no entry there, so its reason stays empty.
  const Case cases[] = {
      {"server's own phrase", 404, "Gone Fishing", "Gone Fishing"},
      {"no phrase sent, 404", 404, nullptr, "Not Found"},
      {"no phrase sent, 500", 500, nullptr, "Internal Server Error"},
      {"no phrase sent, unknown status", 599, nullptr, ""},
  };
  for (const auto& c : cases) {
    server->set_routes({{"/x", {{"status", c.status}, {"reason", c.reason}, {"body", "b"}}}});
    auto r = get({url("/x"), {}}, options());
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->head.status, c.status) << c.name;
    EXPECT_EQ(r->head.reason, c.expected) << c.name;
  }
}

TEST_F(HttpClientTest, StreamingDeliversEveryByteInOrder) {
  std::string body;
  // The repeating alphabet makes lost or reordered pieces show up in the comparison. 300000 bytes
  // is far more than the 16384 curl hands to a write callback by default, so the body has to
  // arrive in several chunks.
  for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + i % 26);
  ScratchDir dir;
  tovina::testing::write_file(dir.path() / "big", body);
  // Both ways of framing a body are covered: with an announced length, and with chunked encoding,
  // where the end is known only from the final chunk.
  for (bool chunked : {false, true}) {
    server->set_routes(
        {{"/big",
          {{"status", 200}, {"body_file", (dir.path() / "big").string()}, {"chunked", chunked}}}});
    std::string got;
    int heads = 0;
    std::size_t chunks = 0;
    auto r = get_streaming(
        {url("/big"), {}}, options(),
        [&](const ResponseHead& h) {
          ++heads;
          EXPECT_EQ(h.status, 200);
          // Chunks append to `got`, so it would no longer be empty if a body byte had been
          // delivered ahead of the head.
          EXPECT_TRUE(got.empty()) << "the head comes before the body";
          return true;
        },
        [&](std::span<const std::uint8_t> c) {
          ++chunks;
          got.append(reinterpret_cast<const char*>(c.data()), c.size());
        });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(heads, 1);
    EXPECT_GT(chunks, 1u);
    EXPECT_EQ(got, body) << "chunked=" << chunked;
    // A chunked response carries no Content-Length, so the lookup must give null exactly when
    // `chunked` is true.
    EXPECT_EQ(r->header("Content-Length") == nullptr, chunked);
  }
}

TEST_F(HttpClientTest, HeadHandlerCanStopBeforeTheBody) {
  server->set_routes({{"/x", {{"status", 404}, {"reason", "Not Found"}, {"body", "not here"}}}});
  bool chunk_seen = false;
  // The handler returns false for the 404. That counts as a deliberate stop and not as a failure,
  // so the result still holds the head and the chunk handler must never run.
  auto r = get_streaming(
      {url("/x"), {}}, options(), [](const ResponseHead& h) { return h.status == 200; },
      [&](std::span<const std::uint8_t>) { chunk_seen = true; });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_FALSE(chunk_seen);
}

TEST_F(HttpClientTest, EmptyBodyStillDeliversTheHead) {
  // With a 204 there is no first body byte to trigger the head handler, so the client has to
  // deliver the head by another path. The count of one also rules out a second delivery when the
  // transfer ends.
  server->set_routes({{"/none", {{"status", 204}, {"reason", "No Content"}}}});
  int heads = 0;
  auto r = get_streaming(
      {url("/none"), {}}, options(),
      [&](const ResponseHead&) {
        ++heads;
        return true;
      },
      [](std::span<const std::uint8_t>) {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(heads, 1);
}

// A handler that throws must not unwind through curl: the transfer stops and the call fails
// with the handler's text, whichever callback it threw from.
TEST_F(HttpClientTest, ThrowingHandlerEndsTheTransferWithItsText) {
  server->set_routes({{"/body", {{"status", 200}, {"body", "abc"}}},
                      {"/empty", {{"status", 204}, {"reason", "No Content"}}}});
  struct Case {
    const char* name;
    const char* path;
    HeadHandler on_head;
    ChunkHandler on_chunk;
    const char* error;
  };
  // Handlers that never throw, so that in each case the failure can come only from the handler
  // under test.
  const auto fine_head = [](const ResponseHead&) { return true; };
  const auto fine_chunk = [](std::span<const std::uint8_t>) {};
  // `throw 3` is not a std::exception and has no message to pass on, hence "unknown error". The
  // "/empty" case covers a head handler that runs although no body byte arrives.
  const Case cases[] = {
      {"chunk handler", "/body", fine_head,
       [](std::span<const std::uint8_t>) { throw std::runtime_error("disk full"); },
       "The response could not be handled: disk full"},
      {"head handler before the body", "/body", [](const ResponseHead&) -> bool { throw 3; },
       fine_chunk, "The response could not be handled: unknown error"},
      {"head handler of an empty body", "/empty",
       [](const ResponseHead&) -> bool { throw std::runtime_error("no room"); }, fine_chunk,
       "The response could not be handled: no room"},
  };
  for (const auto& c : cases) {
    auto r = get_streaming({url(c.path), {}}, options(), c.on_head, c.on_chunk);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(HttpClientTest, RedirectToPlainHttpIsRefused) {
  // The relative Location resolves against the server's plain-http address, so the target is http
  // as well, although the host stays the same.
  server->set_routes({{"/old", {{"status", 302}, {"headers", {{"Location", "/new"}}}}},
                      {"/new", {{"status", 200}, {"body", "final"}}}});
  auto r = get({url("/old"), {}}, options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kInsecureRedirectText);
  // One recorded request shows that the refusal comes before "/new" is contacted, not after its
  // response has been read.
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(HttpClientTest, TransportFailuresCarryCurlsText) {
  int port = closed_port();
  auto r = get({"http://127.0.0.1:" + std::to_string(port) + "/x", {}}, options());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), StartsWith("Failed to connect to 127.0.0.1 port " + std::to_string(port)));

  // The server announces 10 bytes and closes after 4, so curl reports 10 - 4 = 6 bytes remaining.
  server->set_routes({{"/cut", {{"status", 200}, {"body", "0123456789"}, {"truncate", 4}}}});
  std::string got;
  auto cut = get_streaming(
      {url("/cut"), {}}, options(), [](const ResponseHead&) { return true; },
      [&](std::span<const std::uint8_t> c) { got.append(c.begin(), c.end()); });
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error(), HasSubstr("transfer closed with 6 bytes remaining to read"));
  // The bytes received before the break have already reached the handler. A caller of
  // get_streaming() must therefore expect partial data when the call fails.
  EXPECT_EQ(got, "0123");

  // A scheme the client does not speak must fail with a text that names it.
  auto ftp = get({"ftp://127.0.0.1/x", {}}, options());
  ASSERT_FALSE(ftp);
  EXPECT_THAT(ftp.error(), HasSubstr("ftp"));
}

TEST_F(HttpClientTest, StalledServerIsCutOffWithOurText) {
  // The server's delay of 4 is well beyond the one-second stall limit set below, so the client
  // gives up first. The expected text also checks the singular "1 second".
  server->set_routes({{"/slow", {{"status", 200}, {"body", "late"}, {"delay", 4}}}});
  Options o = options();
  o.stall_timeout = std::chrono::seconds(1);
  auto r = get({url("/slow"), {}}, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The server sent no data for 1 second; the transfer was stopped");
}

TEST(HttpConnectTimeout, ServerThatNeverAcceptsIsCutOffWithOurText) {
  // A listening socket whose accept queue is full drops further connection attempts, so
  // the connect waits until the limit.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A backlog of 0 still leaves room for a connection on Linux, so the three fillers below are
  // more than enough to fill the queue.
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, because a filler that finds the queue full would otherwise hang the test in
    // its own connect().
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  Options o = options();
  o.connect_timeout = std::chrono::seconds(1);
  auto r = get({"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", {}}, o);
  // The fillers must stay open until get() has returned, since they keep the queue full. Closing
  // comes before the assertions because a failed ASSERT leaves the function at once and would leak
  // the sockets.
  for (int c : fillers) close(c);
  close(listener);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not connect to the server within 1 second");
}

TEST(HttpStandardReason, KnownAndUnknown) {
  EXPECT_EQ(standard_reason(200), "OK");
  EXPECT_EQ(standard_reason(404), "Not Found");
  EXPECT_EQ(standard_reason(503), "Service Unavailable");
  // A status in the success range still gets an empty phrase when the table has no entry for it;
  // no generic text is made up.
  EXPECT_EQ(standard_reason(299), "");
}

TEST(HttpFindHeader, IgnoresCaseAndTakesTheFirst) {
  std::vector<Header> h = {{"Accept", "a"}, {"ACCEPT", "b"}, {"X", "c"}};
  ASSERT_NE(find_header(h, "accept"), nullptr);
  EXPECT_EQ(find_header(h, "accept")->value, "a");
  // One letter short and one letter long: the whole name must match, not a prefix in either
  // direction.
  EXPECT_EQ(find_header(h, "Accep"), nullptr);
  EXPECT_EQ(find_header(h, "Accepts"), nullptr);
}

// TLS against real certificates made for this test.
class HttpTlsTest : public ::testing::Test {
 protected:
  // Runs once per test suite, so the certificates are not made anew for each test. The derived
  // fixture's suite runs it again for itself. If making them fails, `pki` stays null.
  static void SetUpTestSuite() {
    dir = new ScratchDir();
    auto p = tovina::testing::make_test_pki(dir->path());
    ASSERT_TRUE(p) << p.error();
    pki = new tovina::testing::TestPki(*p);
  }
  static void TearDownTestSuite() {
    delete pki;
    delete dir;
    // The statics are shared with the derived fixture's suite, so they are reset here to leave no
    // dangling pointers between suites.
    pki = nullptr;
    dir = nullptr;
  }
  // Starts a server with the given certificate and a "/m" route. ASSERT macros cannot be used in a
  // function that returns a value, so a failed start is recorded with EXPECT and gives null, which
  // callers assert on.
  std::unique_ptr<TestServer> serve(const TestServer::Tls& tls) {
    auto s = TestServer::start(tls);
    EXPECT_TRUE(s) << s.error();
    if (!s) return nullptr;
    (*s)->set_routes({{"/m", {{"status", 200}, {"body", "secure"}}}});
    return std::move(*s);
  }
  static ScratchDir* dir;
  static tovina::testing::TestPki* pki;
};
ScratchDir* HttpTlsTest::dir = nullptr;
tovina::testing::TestPki* HttpTlsTest::pki = nullptr;

TEST_F(HttpTlsTest, UntrustedCertificateIsRefusedUnlessInvalidCertsAreAccepted) {
  ASSERT_NE(pki, nullptr);
  // This certificate is issued by the test CA, which the machine's trust store does not hold, so
  // curl finds no issuer for it.
  auto server = serve(pki->loopback);
  ASSERT_TRUE(server);
  auto refused = get({server->base_url() + "/m", {}}, options());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("SSL certificate problem"));
  EXPECT_THAT(refused.error(), HasSubstr("unable to get local issuer certificate"));

  Options o = options();
  o.accept_invalid_certs = true;
  auto accepted = get({server->base_url() + "/m", {}}, o);
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->body, "secure");
}

TEST_F(HttpTlsTest, RedirectsStayOnHttpsAndTheFinalHeadIsReported) {
  auto server = serve(pki->loopback);
  ASSERT_TRUE(server);
  auto url = [&](std::string_view path) { return server->base_url() + std::string(path); };
  // "/old" leads to "/mid" by a relative address and on to "/new" by an absolute https one, so
  // both forms are followed. The body "r" on the first hop must not turn up in the result.
  server->set_routes(
      {{"/old",
        {{"status", 302}, {"reason", "Found"}, {"headers", {{"Location", "/mid"}}}, {"body", "r"}}},
       {"/mid",
        {{"status", 301},
         {"reason", "Moved Permanently"},
         {"headers", {{"Location", url("/new")}}}}},
       {"/new", {{"status", 200}, {"body", "final"}}},
       {"/to-http", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:9/plain"}}}}},
       {"/loop", {{"status", 302}, {"reason", "Found"}, {"headers", {{"Location", "/loop"}}}}}});
  Options o = options();
  o.accept_invalid_certs = true;
  auto r = get({url("/old"), {}}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->head.status, 200);
  EXPECT_EQ(r->body, "final");
  // The hops before carried a Location; finding none shows that their headers were dropped and not
  // merged into the final head.
  EXPECT_EQ(r->head.header("Location"), nullptr);
  EXPECT_EQ(server->requests().size(), 3u);

  auto down = get({url("/to-http"), {}}, o);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), kInsecureRedirectText);

  auto loop = get({url("/loop"), {}}, o);
  ASSERT_FALSE(loop);
  EXPECT_THAT(loop.error(), HasSubstr("Maximum (5) redirects followed"));
  // The default limit of 5 redirects allows the first request plus five followed ones, so "/loop"
  // adds 6. With 3 from the chain and 1 from "/to-http", the server has seen 10 in all.
  EXPECT_EQ(server->requests().size(), 3u + 1u + 6u);
}

// Trust in the test CA exists only inside a private mount namespace in which the system's
// CA bundle is replaced by a copy that also holds the test CA; the machine's store is never
// touched. Needs root for the namespace.
class HttpTrustedCaTest : public HttpTlsTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and also keeps the test body from running, so no mount is
    // attempted without root.
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    ASSERT_NE(pki, nullptr);
    bundle = dir->path() / "bundle.crt";
    // The newline between the two keeps the first certificate's BEGIN marker on a line of its own
    // even if the system bundle does not end with one.
    tovina::testing::write_file(
        bundle, tovina::testing::read_file("/etc/ssl/certs/ca-certificates.crt") + "\n" +
                    tovina::testing::read_file(pki->ca_cert));
  }
  std::string probe(const std::string& url, std::vector<std::string> flags = {}) {
    // sh takes the first argument after the script as $0, here the bundle, and the rest as "$@":
    // the probe, the URL and the flags. No path or URL has to be quoted into the script. Private
    // propagation keeps the bind mount from reaching the parent namespace, and && keeps the probe
    // from running if the mount fails.
    std::vector<std::string> argv = {
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "/bin/sh",
        "-c",
        "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$@\"",
        bundle.string(),
        TOVINA_HTTP_PROBE,
        url};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto out = tovina::testing::run_tool(argv);
    // The probe exits with 0 even when its transfer fails and prints "error ..." instead. A
    // failure here thus means the tool chain did not run, not that the request was refused.
    EXPECT_TRUE(out) << out.error();
    return out ? *out : std::string();
  }
  std::filesystem::path bundle;
};

TEST_F(HttpTrustedCaTest, CertificateFromATrustedCaIsAccepted) {
  auto server = serve(pki->loopback);
  ASSERT_TRUE(server);
  // No flags are passed, so acceptance rests on the mounted bundle alone.
  EXPECT_EQ(probe(server->base_url() + "/m"), "status 200\n");
  // Outside the namespace the same server is still refused: the machine's store is unchanged.
  EXPECT_FALSE(get({server->base_url() + "/m", {}}, options()));
}

TEST_F(HttpTrustedCaTest, HostNameMismatchIsRefusedUnlessInvalidHostnamesAreAccepted) {
  auto server = serve(pki->other_host);
  ASSERT_TRUE(server);
  std::string refused = probe(server->base_url() + "/m");
  EXPECT_THAT(refused, StartsWith("error "));
  EXPECT_THAT(refused, HasSubstr("127.0.0.1"));
  EXPECT_THAT(refused, HasSubstr("subject name"));
  // Only the name check is switched off; the certificate must still lead to a CA in the mounted
  // bundle.
  EXPECT_EQ(probe(server->base_url() + "/m", {"--accept-invalid-hostnames"}), "status 200\n");
}

// The desktop's proxy reaches the client only through GIO: GNOME's settings (a private
// keyfile settings backend) or the environment, in a fresh process each, since the resolver
// reads its sources once per process.
TEST_F(HttpTlsTest, RequestsGoThroughTheDesktopsProxy) {
  ASSERT_NE(pki, nullptr);
  auto server = serve(pki->loopback);
  ASSERT_TRUE(server);
  auto started = tovina::testing::ConnectProxy::start();
  ASSERT_TRUE(started) << started.error();
  std::unique_ptr<tovina::testing::ConnectProxy> proxy = std::move(*started);
  // For an https address curl asks an HTTP proxy for a tunnel, so this line is what the proxy sees
  // instead of the GET.
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server->port()) + " HTTP/1.1";
  // Values in the keyfile are GVariant text, hence the quotes around strings. An empty list is
  // written "@as []" because a bare [] does not tell its element type.
  const auto gnome = [&](std::string mode, std::string ignore_hosts, int port) {
    return "[system/proxy]\nmode='" + mode + "'\nignore-hosts=" + ignore_hosts +
           "\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + std::to_string(port) + "\n";
  };
  struct Case {
    const char* name;
    std::optional<std::string> keyfile;  // GNOME's settings; nullopt: not a GNOME session
    std::vector<std::string> env;
    bool through_proxy;
  };
  const std::vector<Case> cases = {
      {"gnome_manual", gnome("manual", "@as []", proxy->port()), {}, true},
      {"gnome_manual_host_ignored", gnome("manual", "['127.0.0.0/8']", proxy->port()), {}, false},
      {"gnome_none", gnome("none", "@as []", proxy->port()), {}, false},
      {"environment",
       std::nullopt,
       {"https_proxy=http://127.0.0.1:" + std::to_string(proxy->port())},
       true},
      {"environment_none", std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    ScratchDir home;
    // `env -i` drops the inherited environment, and the scratch home hides the user's settings, so
    // proxy settings of the machine running the test cannot affect a case.
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin",
                                     "HOME=" + home.path().string(),
                                     "XDG_CONFIG_HOME=" + (home.path() / "config").string()};
    if (c.keyfile) {
      std::filesystem::create_directories(home.path() / "config" / "glib-2.0" / "settings");
      tovina::testing::write_file(home.path() / "config" / "glib-2.0" / "settings" / "keyfile",
                                  *c.keyfile);
      argv.insert(argv.end(), {"GSETTINGS_BACKEND=keyfile", "XDG_CURRENT_DESKTOP=GNOME"});
    }
    // env reads NAME=value arguments up to the first other word, which it runs as the command. The
    // variables must therefore all be added before the probe's path.
    argv.insert(argv.end(), c.env.begin(), c.env.end());
    argv.insert(argv.end(),
                {TOVINA_HTTP_PROBE, server->base_url() + "/m", "--accept-invalid-certs"});
    // The proxy serves all the cases and its log keeps growing, so only lines past this count
    // belong to the current one. After "gnome_manual" the count is 1, and the next case, going
    // direct, must add nothing.
    const auto before = proxy->request_lines().size();
    auto out = tovina::testing::run_tool(argv);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, "status 200\n") << c.name;
    const auto lines = proxy->request_lines();
    const std::vector<std::string> seen(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                        lines.end());
    // The status is 200 with or without the proxy, so only its log tells the routes apart.
    // Comparing whole lists also catches a second, unexpected tunnel.
    EXPECT_EQ(seen, c.through_proxy ? std::vector<std::string>{tunnel} : std::vector<std::string>{})
        << c.name;
  }
}

}  // namespace
}  // namespace tovina::http
