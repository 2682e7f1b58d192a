/*
 * Runs download() against a local HTTP server with packages signed by a key made for the suite.
 * The fixture builds the update and the routes, and run() records what the two callbacks saw, so
 * tests can check the result, the error text and how far the transfer got. A test signs the
 * package before it requests it, since signing is what puts the served file in place.
 */
#include "update/downloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/testing/test_server.h"
#include "update/testing/release_fixture.h"

namespace tovina::update {
namespace {

using ::testing::HasSubstr;
using testing::SigningKey;
using tovina::testing::ScratchDir;
using tovina::testing::TestServer;
using Json = nlohmann::json;

TEST(DownloadContentLength, Forms) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // The two 20-digit cases sit on either side of the overflow check. Before the last digit the
  // value is 1844674407370955161; for a 5 the limit (UINT64_MAX - 5) / 10 is that same number and
  // passes, for a 6 it is one less and the text is refused.
  const Case cases[] = {
      {"0", 0},
      {"1234", 1234},
      {"+1234", 1234},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << c.text;
}

// The key and its folder are made once and shared by the suite, while the server is new for each
// test, so the request counts checked below cover one test only.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new ScratchDir();
    auto k = SigningKey::create(dir->path());
    // A failed assertion here only leaves this function, with key still null; SetUp() checks for
    // that before a test uses it.
    ASSERT_TRUE(k) << k.error();
    key = new SigningKey(*k);
  }
  static void TearDownTestSuite() {
    delete key;
    delete dir;
    key = nullptr;
    dir = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(key, nullptr);
    auto s = TestServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    package.clear();
    // 200000 bytes that run through the values 0 to 250, zero bytes included, so handling the
    // package as text would show. The size also makes the body arrive in more than one chunk.
    for (int i = 0; i < 200000; ++i) package += static_cast<char>(i * 7 % 251);
  }
  // An update whose package lies at `path` on the server (http: used as it is).
  AvailableUpdate update_for(std::string_view path, std::string signature,
                             std::string version = "2.0.0") {
    // Members not named here, such as the deadline and the package cap, keep their defaults; a
    // test that needs others sets them on the returned object.
    return AvailableUpdate{.current_version = "0.1.0",
                           .version = std::move(version),
                           .notes = {},
                           .pub_date = {},
                           .download_url = *url::parse(server->base_url() + std::string(path)),
                           .signature = std::move(signature),
                           .raw_json = {},
                           .headers = {},
                           .timeout = {},
                           .proxy = {},
                           .dangerous_accept_invalid_certs = false,
                           .dangerous_accept_invalid_hostnames = false,
                           .bundle_path = {},
                           .pubkey = key->pubkey_base64(),
                           .require_signed_version = false};
  }
  Json file_route(std::string_view name, Json extra = Json::object()) {
    Json r = {{"status", 200}, {"body_file", key->file(name).string()}};
    // Keys in `extra` replace those set above, so a test can change one part of the response.
    r.update(extra);
    return r;
  }
  struct Progress {
    std::vector<std::size_t> chunks;
    std::vector<std::optional<std::uint64_t>> totals;
    int finished = 0;
    std::size_t chunks_before_finish = 0;
  };
  // The callbacks write into `p`, so each call needs a fresh Progress for its counts to start at
  // zero.
  Result<std::vector<std::uint8_t>> run(const AvailableUpdate& u, Progress& p) {
    return download(
        u,
        [&](std::size_t n, std::optional<std::uint64_t> total) {
          EXPECT_EQ(p.finished, 0) << "a chunk after the completion callback";
          p.chunks.push_back(n);
          p.totals.push_back(total);
        },
        [&] {
          ++p.finished;
          // Equal to the final chunk count only if no chunk came after completion.
          p.chunks_before_finish = p.chunks.size();
        });
  }
  static ScratchDir* dir;
  static SigningKey* key;
  std::unique_ptr<TestServer> server;
  std::string package;
};
ScratchDir* DownloadTest::dir = nullptr;
SigningKey* DownloadTest::key = nullptr;

TEST_F(DownloadTest, HttpPackageWithAValidSignatureIsAccepted) {
  auto sig = key->sign("pkg.tar.gz", package, "timestamp:1\tversion:2.0.0");
  ASSERT_TRUE(sig) << sig.error();
  server->set_routes({{"/pkg.tar.gz", file_route("pkg.tar.gz")}});
  Progress p;
  auto got = run(update_for("/pkg.tar.gz", *sig), p);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(std::string(got->begin(), got->end()), package);

  std::size_t sum = 0;
  for (auto n : p.chunks) sum += n;
  EXPECT_EQ(sum, package.size());
  EXPECT_GT(p.chunks.size(), 1u);
  for (const auto& t : p.totals) EXPECT_EQ(t, package.size());
  EXPECT_EQ(p.finished, 1);
  EXPECT_EQ(p.chunks_before_finish, p.chunks.size());

  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  // The update carries no headers of its own, so this is the default that download() adds.
  EXPECT_EQ(seen[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(seen[0].header("User-Agent"), "tovina-desktop-updater/" TOVINA_VERSION_SETTING);
}

// The announced total only informs the progress callback: without a length it stays nullopt and
// the package is still accepted, and "+200000" counts as 200000.
TEST_F(DownloadTest, TotalLengthFollowsTheContentLengthHeader) {
  auto sig = key->sign("pkg.tar.gz", package, "version:2.0.0");
  ASSERT_TRUE(sig) << sig.error();
  struct Case {
    const char* name;
    Json extra;
    std::optional<std::uint64_t> total;
  };
  const Case cases[] = {
      {"chunked: no length", {{"chunked", true}}, std::nullopt},
      {"plain length", Json::object(), package.size()},
      {"length with a plus sign",
       {{"content_length", std::string("+").append(std::to_string(package.size()))}},
       package.size()},
  };
  for (const auto& c : cases) {
    server->set_routes({{"/p", file_route("pkg.tar.gz", c.extra)}});
    Progress p;
    auto got = run(update_for("/p", *sig), p);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    ASSERT_FALSE(p.totals.empty()) << c.name;
    for (const auto& t : p.totals) EXPECT_EQ(t, c.total) << c.name;
    EXPECT_EQ(p.finished, 1) << c.name;
  }
}

TEST_F(DownloadTest, StatusOutsideSuccessFailsWithTheStatusText) {
  struct Case {
    const char* name;
    Json route;
    const char* error;
  };
  // The standard phrase wins over the server's: 404 reads "Not Found" whatever was sent. 599 has
  // no standard phrase, so the server's is used, or the number alone when there is none.
  const Case cases[] = {
      {"404 with phrase",
       {{"status", 404}, {"reason", "Not Found"}, {"body", "missing"}},
       "`Download request failed with status: 404 Not Found`"},
      {"404 with a phrase of the server's own",
       {{"status", 404}, {"reason", "Moved to example.test"}},
       "`Download request failed with status: 404 Not Found`"},
      {"404 without phrase",
       {{"status", 404}, {"reason", nullptr}},
       "`Download request failed with status: 404 Not Found`"},
      {"503",
       {{"status", 503}, {"reason", "Service Unavailable"}},
       "`Download request failed with status: 503 Service Unavailable`"},
      {"unknown status with the server's phrase",
       {{"status", 599}, {"reason", "Network Timeout"}},
       "`Download request failed with status: 599 Network Timeout`"},
      {"unknown status without phrase",
       {{"status", 599}, {"reason", nullptr}},
       "`Download request failed with status: 599`"},
  };
  for (const auto& c : cases) {
    server->set_routes({{"/p", c.route}});
    Progress p;
    // The signature is a dummy, because a refused status returns before verification.
    auto got = run(update_for("/p", "SIG"), p);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
    EXPECT_TRUE(p.chunks.empty()) << c.name;
    EXPECT_EQ(p.finished, 0) << c.name;
  }
}

TEST_F(DownloadTest, PackageIsRefusedUnlessItsSignatureVerifies) {
  auto sig = key->sign("pkg.tar.gz", package, "version:2.0.0");
  ASSERT_TRUE(sig) << sig.error();
  std::string tampered = package;
  // Flips one bit of byte 100000. The length stays the same, so the transfer completes and only
  // the signature check can tell.
  tampered[tampered.size() / 2] ^= 1;
  tovina::testing::write_file(dir->path() / "tampered", tampered);
  server->set_routes(
      {{"/p", {{"status", 200}, {"body_file", (dir->path() / "tampered").string()}}}});
  Progress p;
  auto got = run(update_for("/p", *sig), p);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "The signature verification failed");
  EXPECT_EQ(p.finished, 1) << "the completion callback comes before verification";
}

TEST_F(DownloadTest, SignatureForAnotherVersionIsRefused) {
  // The signature matches the package's bytes; only the version signed with it, 1.9.0, differs
  // from the announced 2.0.0.
  auto sig = key->sign("pkg.tar.gz", package, "version:1.9.0");
  ASSERT_TRUE(sig) << sig.error();
  server->set_routes({{"/p", file_route("pkg.tar.gz")}});
  Progress p;
  auto got = run(update_for("/p", *sig, "2.0.0"), p);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "The update was signed for version 1.9.0 but the update endpoint announced version "
            "2.0.0. The endpoint response may have been tampered with to force installing a "
            "different release.");
}

TEST_F(DownloadTest, BrokenBodyFailsWithTheClientsText) {
  auto sig = key->sign("pkg.tar.gz", package, "version:2.0.0");
  ASSERT_TRUE(sig) << sig.error();
  server->set_routes({{"/p", file_route("pkg.tar.gz", {{"truncate", 1000}})}});
  Progress p;
  auto got = run(update_for("/p", *sig), p);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error(), HasSubstr("transfer closed"));
  // The transfer's error returns before the completion callback, so a cut-off body is never
  // reported as finished.
  EXPECT_EQ(p.finished, 0);
}

TEST_F(DownloadTest, RedirectToHttpIsRefused) {
  auto sig = key->sign("pkg.tar.gz", package, "version:2.0.0");
  ASSERT_TRUE(sig) << sig.error();
  server->set_routes(
      {{"/pkg.tar.gz", {{"status", 302}, {"headers", {{"Location", server->base_url() + "/p2"}}}}},
       {"/p2", file_route("pkg.tar.gz")}});
  Progress p;
  auto got = run(update_for("/pkg.tar.gz", *sig), p);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), http::kInsecureRedirectText);
  // One request means that /p2 was not asked for, although it would have served the correctly
  // signed package.
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(DownloadTest, TricklingPackageIsStoppedByTheDeadline) {
  server->set_routes({{"/pkg.tar.gz", {{"status", 200}, {"trickle", 0.2}}}});
  AvailableUpdate u = update_for("/pkg.tar.gz", "S");
  // No length announced: the deadline grows by the time the whole cap takes at the floor rate.
  u.deadline = std::chrono::milliseconds(500);
  // 1000 bytes at 2000 per second take 0.5 s; added to the 500 ms deadline, that gives the 1
  // second named in the error.
  u.max_package_bytes = 1000;
  u.package_floor_rate = 2000;
  Progress p;
  auto got = run(u, p);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "The update package's download did not finish within 1 second; it was stopped");
  EXPECT_FALSE(p.chunks.empty()) << "the trickle had started";
}

TEST_F(DownloadTest, AcceptHeaderAlreadyGivenIsKept) {
  auto sig = key->sign("pkg.tar.gz", package, "version:2.0.0");
  ASSERT_TRUE(sig) << sig.error();
  server->set_routes({{"/p", file_route("pkg.tar.gz")}});
  auto u = update_for("/p", *sig);
  // Upper case on purpose: the lookup must ignore case, or download() would add its default beside
  // this header.
  u.headers.push_back({"ACCEPT", "application/gzip"});
  Progress p;
  ASSERT_TRUE(run(u, p));
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Accept"), "application/gzip");
}

}  // namespace
}  // namespace tovina::update
