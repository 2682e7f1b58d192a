/*
 * Exercises the update check from configuration JSON to its answer: how a checker is built, how
 * paths, versions and endpoint texts are worked out, and what each kind of server reply leads to.
 * The plain tests mostly call the pure helpers directly. The fixture tests start real servers on
 * loopback, set their routes, build a checker through the real configuration parser and run
 * check() on it. Many of them give the checker two endpoints, so the second server's request list
 * shows whether a failure moved on to the next address or ended the check. The last group uses a
 * TLS server with a certificate made for the test, and covers redirects and deadlines.
 */
#include "update/update_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/http/testing/test_server.h"
#include "platform/json/json_reader.h"

namespace tovina::update {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using tovina::testing::ScratchDir;
using tovina::testing::TestServer;
using Json = nlohmann::json;

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void. A
// text that does not parse is reported and the caller goes on with a default Version.
semver::Version v(std::string_view text) {
  auto r = semver::parse(text);
  EXPECT_TRUE(r) << text;
  return r.value_or(semver::Version{});
}

// An empty endpoint list must pass the parser here: the test of the failure order relies on
// build_checker being the one to refuse it.
UpdaterConfig config_with(const std::vector<std::string>& endpoints) {
  Json j = {
      {"endpoints", endpoints}, {"pubkey", "KEY"}, {"dangerousInsecureTransportProtocol", true}};
  auto c = parse_updater_config(j.dump());
  EXPECT_TRUE(c) << c.error();
  return c.value_or(UpdaterConfig{});
}

// Gives a loopback port that nobody listens on once the socket is closed, so that connecting to it
// fails. The number is returned in host byte order, ready to be put into an address.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The braces zero the port, and binding to port 0 lets the kernel pick a free one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  // bind does not write the chosen port back into the structure, so it has to be asked for while
  // the socket is still open.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The expected platform values hold for a Linux x86_64 build of the "app" package kind; a build
// for another platform needs other expectations here and in the tests that spell out these keys.
TEST(UpdateCheckerBuild, TakesTheConfigurationAndThisBuildsPlatform) {
  Json j = {{"endpoints", {"https://u.test/latest.json"}},
            {"pubkey", "KEY"},
            {"dangerousAcceptInvalidCerts", true},
            {"requireSignedVersion", true},
            {"allowDowngrades", true}};
  auto config = parse_updater_config(j.dump());
  ASSERT_TRUE(config) << config.error();
  auto c = build_checker(*config, "0.1.0", std::filesystem::path("/opt/tovina/tovina-desktop"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->endpoints.size(), 1u);
  EXPECT_EQ(c->pubkey, "KEY");
  EXPECT_TRUE(c->dangerous_accept_invalid_certs);
  // Not named in the JSON, so it shows that an option left out stays off even when its neighbour
  // is on.
  EXPECT_FALSE(c->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(c->require_signed_version);
  EXPECT_TRUE(c->allow_downgrades);
  EXPECT_EQ(c->current_version, v("0.1.0"));
  EXPECT_EQ(c->target, "linux");
  EXPECT_EQ(c->arch, "x86_64");
  EXPECT_EQ(c->bundle_type, "app");
  // The order matters as well as the contents: the key with the package kind comes first, and the
  // shorter one is the fallback.
  EXPECT_EQ(c->platform_keys(), (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
  EXPECT_TRUE(c->headers.empty());
  EXPECT_FALSE(c->timeout);
  EXPECT_FALSE(c->proxy);
  EXPECT_EQ(c->bundle_path, "/opt/tovina");
  // The two literals are joined by the preprocessor's rules, so the version setting must be
  // defined as a quoted string.
  EXPECT_EQ(user_agent(), "tovina-desktop-updater/" TOVINA_VERSION_SETTING);
}

// Each step mends the fault the step before reported and leaves a later one in place, so the text
// that comes back shows which condition is looked at first.
TEST(UpdateCheckerBuild, FailuresInTheirOrder) {
  auto none = config_with({});
  const std::filesystem::path exe = "/opt/tovina/tovina-desktop";
  // Two faults at once, no endpoints and an unreadable executable: the endpoint text must win.
  auto r = build_checker(none, "0.1.0", Result<std::filesystem::path>(fail("unreadable")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Updater does not have any endpoints set.");

  auto one = config_with({"https://u.test/"});
  r = build_checker(one, "0.1.0",
                    Result<std::filesystem::path>(fail("No such file or directory (os error 2)")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");

  // Endpoints and executable are good now, which leaves only the two-part version to refuse. The
  // expected text is taken from the parser itself, so its wording is not pinned here.
  r = build_checker(one, "0.1", exe);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), semver::parse("0.1").error());
}

// The result is normally the executable's directory. When that directory contains Contents/MacOS,
// the rows expect the path two levels above it, and an empty result counts as a failure.
TEST(UpdateCheckerBuild, BundlePathRules) {
  struct Case {
    const char* exe;
    const char* bundle;  // nullptr: failure
  };
  // For "/Applications/Tovina.app/Contents/MacOS/Tovina" the directory ends in Contents/MacOS, and
  // two levels up is the .app folder. The "inner" row starts one level deeper, so it stops at
  // "/x/Contents". The relative "Contents/MacOS/Tovina" has nothing left after two levels and
  // fails, while "MacOS/Tovina" lacks the pair and keeps its plain directory.
  const Case cases[] = {
      {"/opt/tovina/tovina-desktop", "/opt/tovina"},
      {"/Applications/Tovina.app/Contents/MacOS/Tovina", "/Applications/Tovina.app"},
      {"/Contents/MacOS/Tovina", "/"},
      {"/x/Contents/MacOS/inner/Tovina", "/x/Contents"},
      {"/tovina", "/"},
      {"Contents/MacOS/Tovina", nullptr},
      {"MacOS/Tovina", "MacOS"},
      {"tovina", nullptr},
      {"/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto b = bundle_path_for(c.exe);
    if (c.bundle) {
      ASSERT_TRUE(b) << c.exe << ": " << b.error();
      EXPECT_EQ(b->string(), c.bundle) << c.exe;
    } else {
      ASSERT_FALSE(b) << c.exe << " gave " << b->string();
      EXPECT_EQ(b.error(), "Failed to determine updater package extract path.") << c.exe;
    }
  }
  // The same failure must come out of build_checker unchanged: a bare file name has no directory
  // part.
  auto built =
      build_checker(config_with({"https://u.test/"}), "0.1.0", std::filesystem::path("tovina"));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Failed to determine updater package extract path.");
}

TEST(UpdateCheckerPlaceholders, VersionEncoding) {
  EXPECT_EQ(encode_version("0.1.0"), "0.1.0");
  EXPECT_EQ(encode_version("1.0.0+build.5"), "1.0.0%2Bbuild.5");
  EXPECT_EQ(encode_version("1.0.0-rc.1"), "1.0.0-rc.1");
  // The length of 9 is needed because the text ends in a zero byte, at which a constructor without
  // a length would stop. Space, '~', '%' and '/' go through as they are; only the control bytes
  // and 0x7F are escaped in this sample.
  EXPECT_EQ(encode_version(std::string("a\x01\x1f \x7f~%/\0", 9)), "a%01%1F %7F~%/%00");
  EXPECT_EQ(encode_version("++"), "%2B%2B");
}

TEST(UpdateCheckerPlaceholders, BothSpellingsAreFilledIn) {
  auto config =
      config_with({"https://u.test/{{target}}/{{arch}}/{{current_version}}"
                   "?kind={{bundle_type}}&v={{current_version}}"});
  // The '+' in this version makes the escaping visible in both places where it is filled in.
  auto c = build_checker(config, "1.2.3+b.4", std::filesystem::path("/opt/t/t"));
  ASSERT_TRUE(c) << c.error();
  // The URL parser escapes braces in the path but not in the query.
  const std::string& href = c->endpoints[0].href();
  EXPECT_THAT(href, HasSubstr("%7B%7Btarget%7D%7D"));
  EXPECT_THAT(href, HasSubstr("kind={{bundle_type}}"));
  EXPECT_EQ(fill_placeholders(href, *c),
            "https://u.test/linux/x86_64/1.2.3%2Bb.4?kind=app&v=1.2.3%2Bb.4");
  // A value that looks like a placeholder is not filled in again.
  c->target = "{{arch}}";
  // The target goes in first, which gives "{{arch}}-{{arch}}"; the architecture is filled in after
  // it and replaces both, hence the same value twice.
  EXPECT_EQ(fill_placeholders("{{target}}-{{arch}}", *c), "x86_64-x86_64");
}

// Both rules run on the same pairs. The different rule is true for any inequality, build metadata
// included, and false only where the two versions are equal.
TEST(UpdateCheckerRules, NewerAndDifferent) {
  struct Case {
    const char* current;
    const char* release;
    bool newer;
    bool different;
  };
  // "0.1.0" to "0.1.0+build.1" is newer because metadata takes part in the comparison, and the way
  // back is merely different. A pre-release ranks below its release, so "0.1.0-rc.1" to "0.1.0" is
  // newer. "1.9.0" to "1.10.0" shows that the parts compare as numbers: as text, "10" would sort
  // before "9".
  const Case cases[] = {
      {"0.1.0", "0.1.0", false, false},          {"0.1.0", "0.1.1", true, true},
      {"0.1.0", "0.0.9", false, true},           {"0.1.0", "0.1.0+build.1", true, true},
      {"0.1.0+build.1", "0.1.0", false, true},   {"0.1.0+a", "0.1.0+a", false, false},
      {"0.1.0", "0.1.0-rc.1", false, true},      {"0.1.0-rc.1", "0.1.0", true, true},
      {"0.1.0-alpha", "0.1.0-beta", true, true}, {"1.9.0", "1.10.0", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update(v(c.current), v(c.release), false), c.newer)
        << c.current << " -> " << c.release;
    EXPECT_EQ(is_update(v(c.current), v(c.release), true), c.different)
        << c.current << " -> " << c.release << " (different)";
  }
}

// The check against real servers on loopback.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so both servers start with no requests recorded. A
  // fatal failure here keeps the test body from running with a null server.
  void SetUp() override {
    for (auto* s : {&a, &b}) {
      auto started = TestServer::start();
      ASSERT_TRUE(started) << started.error();
      *s = std::move(*started);
    }
  }
  // Goes through the configuration parser instead of filling the struct by hand. A configuration
  // that is refused comes back as the error, so the caller's ASSERT on the result reports it.
  Result<UpdateChecker> checker(const std::vector<std::string>& endpoints,
                                std::string_view version = "0.1.0", Json extra = {}) {
    Json j = {
        {"endpoints", endpoints}, {"pubkey", "KEY"}, {"dangerousInsecureTransportProtocol", true}};
    // The default argument is a JSON null, and update() throws on anything that is not an object.
    // Keys given in extra override the ones set above.
    if (extra.is_object()) j.update(extra);
    auto config = parse_updater_config(j.dump());
    if (!config) return std::unexpected(config.error());
    return build_checker(*config, version, std::filesystem::path("/opt/tovina/tovina"));
  }
  // The form without a platforms object, where the address and the signature stand at the top
  // level.
  static Json manifest(std::string_view version) {
    return {{"version", version},
            {"notes", "Notes"},
            {"pub_date", "2026-12-18T09:30:00Z"},
            {"url", "https://dl.test/pkg.tar.gz"},
            {"signature", "SIG"}};
  }
  static Json route(const Json& body, int status = 200) {
    return {{"status", status}, {"body", body.dump()}};
  }
  std::unique_ptr<TestServer> a, b;
};

// A refused connection is not final: the next endpoint is asked and its release is used.
TEST_F(UpdateCheckTest, UnreachableFirstEndpointThenAValidOne) {
  b->set_routes({{"/latest.json", route(manifest("v0.2.0"))}});
  auto c = checker({"http://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json",
                    b->base_url() + "/latest.json"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_TRUE(u) << u.error();
  ASSERT_TRUE(*u);
  const AvailableUpdate& up = **u;
  EXPECT_EQ(up.current_version, "0.1.0");
  // The manifest says "v0.2.0"; the leading v is dropped from this field, while raw_json below
  // keeps the manifest as it was sent.
  EXPECT_EQ(up.version, "0.2.0");
  EXPECT_EQ(up.notes, "Notes");
  ASSERT_TRUE(up.pub_date);
  EXPECT_EQ(up.pub_date->hour, 9);
  EXPECT_EQ(up.download_url.href(), "https://dl.test/pkg.tar.gz");
  EXPECT_EQ(up.signature, "SIG");
  EXPECT_EQ(up.raw_json, manifest("v0.2.0"));
  EXPECT_EQ(up.bundle_path, "/opt/tovina");
  EXPECT_EQ(up.pubkey, "KEY");
  EXPECT_TRUE(up.headers.empty());
}

// Status failures move on to the next endpoint and leave no text of their own behind, so the
// generic text is what remains when nothing else went wrong. One request for each server also
// shows that a failed status is not retried.
TEST_F(UpdateCheckTest, StatusFailuresOnlyGiveTheGenericText) {
  a->set_routes({{"/m", {{"status", 500}, {"reason", "Internal Server Error"}}}});
  b->set_routes({{"/m", {{"status", 404}, {"reason", "Not Found"}}}});
  auto c = checker({a->base_url() + "/m", b->base_url() + "/m"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), "Could not fetch a valid release JSON from the remote");
  EXPECT_EQ(a->requests().size(), 1u);
  EXPECT_EQ(b->requests().size(), 1u);
}

// JSON that lacks a required field is remembered as a failure and the next endpoint is still
// asked. The 404 that follows does not overwrite it, so the first server's text is the one
// returned.
TEST_F(UpdateCheckTest, ManifestThatDoesNotFitIsTheLastFailure) {
  a->set_routes({{"/m", route({{"url", "https://d.test/p"}, {"signature", "S"}})}});
  b->set_routes({{"/m", {{"status", 404}, {"reason", "Not Found"}}}});
  auto c = checker({a->base_url() + "/m", b->base_url() + "/m"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), "missing field `version`");
  EXPECT_EQ(b->requests().size(), 1u);
}

// Here the first manifest has no address or signature, and the refused connection comes after it.
// Unlike a bad status, a transport failure takes the place of the remembered text.
TEST_F(UpdateCheckTest, LaterTransportFailureReplacesAnEarlierOne) {
  a->set_routes({{"/m", route({{"version", "1.0.0"}})}});
  int port = closed_port();
  auto c = checker({a->base_url() + "/m", "http://127.0.0.1:" + std::to_string(port) + "/m"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_THAT(u.error(), StartsWith("Failed to connect to 127.0.0.1 port " + std::to_string(port)));
}

// A 200 answer that is not JSON at all is final, whereas JSON with a missing field lets the check
// go on. The second server holds a valid update, so going on would turn this into a success.
TEST_F(UpdateCheckTest, HtmlAnswerEndsTheCheckAtOnce) {
  const char* html = "<!doctype html><html><body>Maintenance</body></html>";
  a->set_routes({{"/m", {{"status", 200}, {"body", html}}}});
  b->set_routes({{"/m", route(manifest("0.2.0"))}});
  auto c = checker({a->base_url() + "/m", b->base_url() + "/m"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), json::read(html).error());
  EXPECT_EQ(a->requests().size(), 1u);
  EXPECT_TRUE(b->requests().empty()) << "the second endpoint must not be asked";
}

// Losing the connection in the middle of a body is final, unlike failing to connect in the first
// place.
TEST_F(UpdateCheckTest, BodyThatBreaksOffEndsTheCheckAtOnce) {
  a->set_routes({{"/m", {{"status", 200}, {"body", manifest("0.2.0").dump()}, {"truncate", 10}}}});
  b->set_routes({{"/m", route(manifest("0.2.0"))}});
  auto c = checker({a->base_url() + "/m", b->base_url() + "/m"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_THAT(u.error(), HasSubstr("transfer closed"));
  EXPECT_TRUE(b->requests().empty());
}

// The endpoint is parsed with its placeholder still in it when the configuration is read, so only
// a second parse after filling in can find this fault: "1.2.3" followed by "0.1.0" gives
// "1.2.30.1.0".
TEST_F(UpdateCheckTest, AddressThatIsNoUrlOnceFilledInEndsTheCheckAtOnce) {
  // A valid host until the version is put in: "1.2.30.1.0" is an IPv4 address of five parts.
  const std::string endpoint = "https://1.2.3{{current_version}}/latest.json";
  ASSERT_TRUE(url::parse(endpoint));
  const auto refused = url::parse("https://1.2.30.1.0/latest.json");
  ASSERT_FALSE(refused);
  b->set_routes({{"/m", route(manifest("0.2.0"))}});
  auto c = checker({endpoint, b->base_url() + "/m"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), refused.error());
  EXPECT_TRUE(b->requests().empty()) << "the second endpoint must not be asked";
}

// 204 is a full answer and not a failure: the Result holds a value, and the optional inside it is
// empty.
TEST_F(UpdateCheckTest, NoContentEndsWithoutAnUpdate) {
  a->set_routes({{"/m", {{"status", 204}, {"reason", "No Content"}}}});
  b->set_routes({{"/m", route(manifest("0.2.0"))}});
  auto c = checker({a->base_url() + "/m", b->base_url() + "/m"});
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_TRUE(u) << u.error();
  EXPECT_FALSE(*u);
  EXPECT_TRUE(b->requests().empty()) << "the second endpoint must not be asked";
}

TEST_F(UpdateCheckTest, PlatformEntries) {
  struct Case {
    const char* name;
    Json platforms;
    const char* url;  // nullptr: the fallback text
  };
  const Json entry_plain = {{"url", "https://d.test/plain"}, {"signature", "PLAIN"}};
  const Json entry_win = {{"url", "https://d.test/win"}, {"signature", "WIN"}};
  // The first row has no "linux-x86_64-app" entry, so it proves the fall back to the shorter key.
  // The second has an entry for another system only, and must fail rather than use the top-level
  // address.
  const Case cases[] = {
      {"only linux-x86_64", {{"linux-x86_64", entry_plain}}, "https://d.test/plain"},
      {"no key of ours", {{"windows-x86_64", entry_win}}, nullptr},
  };
  for (const auto& cs : cases) {
    Json m = manifest("0.2.0");  // top-level url and signature present, to be ignored
    m["platforms"] = cs.platforms;
    a->set_routes({{"/m", route(m)}});
    auto c = checker({a->base_url() + "/m"});
    ASSERT_TRUE(c) << c.error();
    auto u = check(*c);
    if (cs.url) {
      ASSERT_TRUE(u) << cs.name << ": " << u.error();
      ASSERT_TRUE(*u) << cs.name;
      EXPECT_EQ((*u)->download_url.href(), cs.url) << cs.name;
      EXPECT_EQ((*u)->signature, "PLAIN") << cs.name;
    } else {
      ASSERT_FALSE(u) << cs.name;
      // The text lists the keys in the order they are tried, so a change to platform_keys() shows
      // up here too.
      EXPECT_EQ(u.error(),
                "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were "
                "found in the response `platforms` object");
    }
  }
}

// Runs the version rules through a whole check. With downgrades allowed an older release is
// offered, but the same version still is not, since it is not different.
TEST_F(UpdateCheckTest, VersionRuleDecides) {
  struct Case {
    const char* name;
    const char* current;
    const char* release;
    bool allow_downgrades;
    const char* update;  // nullptr: no update
  };
  const Case cases[] = {
      {"same version", "0.1.0", "0.1.0", false, nullptr},
      {"build metadata is newer", "0.1.0", "0.1.0+build.2", false, "0.1.0+build.2"},
      {"older", "0.1.0", "v0.0.9", false, nullptr},
      {"older with downgrades", "0.1.0", "v0.0.9", true, "0.0.9"},
      {"same with downgrades", "0.1.0", "0.1.0", true, nullptr},
  };
  for (const auto& cs : cases) {
    // No package entry of ours: proves that it is not looked at when there is no update.
    Json m = {{"version", cs.release},
              {"platforms", {{"linux-x86_64", {{"url", "https://d.test/p"}, {"signature", "S"}}}}}};
    a->set_routes({{"/m", route(m)}});
    auto c =
        checker({a->base_url() + "/m"}, cs.current, {{"allowDowngrades", cs.allow_downgrades}});
    ASSERT_TRUE(c) << c.error();
    auto u = check(*c);
    ASSERT_TRUE(u) << cs.name << ": " << u.error();
    if (cs.update) {
      ASSERT_TRUE(*u) << cs.name;
      EXPECT_EQ((*u)->version, cs.update) << cs.name;
    } else {
      EXPECT_FALSE(*u) << cs.name;
    }
  }
  // Not an update, and no entry of ours: the entry is never looked at.
  a->set_routes({{"/m", route({{"version", "0.1.0"}, {"platforms", Json::object()}})}});
  // Had 0.1.0 counted as an update of itself, the empty platforms object would have made check()
  // fail with the fallback text. A success without an update shows that the version is compared
  // first.
  auto c = checker({a->base_url() + "/m"});
  auto u = check(*c);
  ASSERT_TRUE(u) << u.error();
  EXPECT_FALSE(*u);
}

TEST_F(UpdateCheckTest, PlaceholdersReachTheServerEncoded) {
  // The route is written in the escaped form and without the query, so the request is answered
  // only if the '+' arrives as %2B in the path.
  a->set_routes({{"/u/linux/x86_64/0.1.0%2Bbuild.5/app", route(manifest("0.2.0"))}});
  auto c =
      checker({a->base_url() +
               "/u/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?v={{current_version}}"},
              "0.1.0+build.5");
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_TRUE(u) << u.error();
  EXPECT_TRUE(*u);
  auto seen = a->requests();
  ASSERT_EQ(seen.size(), 1u);
  // The query needs the same escaping, because servers that decode it as form data read a bare '+'
  // as a space.
  EXPECT_EQ(seen[0].target, "/u/linux/x86_64/0.1.0%2Bbuild.5/app?v=0.1.0%2Bbuild.5");
}

TEST_F(UpdateCheckTest, UserAgentAndAcceptSeenByTheServer) {
  a->set_routes({{"/m", route(manifest("0.2.0"))}});
  auto c = checker({a->base_url() + "/m"});
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(check(*c));
  // Written in lower case on purpose: header names do not depend on case, so this one has to
  // displace the default Accept and not travel beside it.
  c->headers.push_back({"accept", "application/vnd.tovina+json"});
  ASSERT_TRUE(check(*c));
  auto seen = a->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("User-Agent"), "tovina-desktop-updater/0.1.0");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[1].header("Accept"), "application/vnd.tovina+json");
  int accepts = 0;
  // Both spellings are counted, so a default header sent along with the configured one would give
  // 2.
  for (const auto& [k, v] : seen[1].headers) accepts += (k == "Accept" || k == "accept");
  EXPECT_EQ(accepts, 1);
}

TEST(UpdateCheckTls, UntrustedCertificateUnlessAccepted) {
  ScratchDir dir;
  auto pki = tovina::testing::make_test_pki(dir.path());
  ASSERT_TRUE(pki) << pki.error();
  auto server = TestServer::start(pki->loopback);
  ASSERT_TRUE(server) << server.error();
  (*server)->set_routes(
      {{"/m",
        {{"status", 200},
         {"body",
          Json({{"version", "0.2.0"}, {"url", "https://d.test/p"}, {"signature", "S"}}).dump()}}}});
  // Server and manifest stay the same for both rounds, so the difference in outcome comes from the
  // flag alone. The flag is given in its hyphenated spelling here, which the parser takes as well
  // as the camel-case one used above.
  for (bool accept : {false, true}) {
    Json j = {{"endpoints", {(*server)->base_url() + "/m"}},
              {"pubkey", "K"},
              {"dangerous-accept-invalid-certs", accept}};
    auto config = parse_updater_config(j.dump());
    ASSERT_TRUE(config) << config.error();
    auto c = build_checker(*config, "0.1.0", std::filesystem::path("/opt/t/t"));
    ASSERT_TRUE(c) << c.error();
    auto u = check(*c);
    if (accept) {
      ASSERT_TRUE(u) << u.error();
      EXPECT_TRUE(*u);
      // The setting has to travel with the update, because the download builds its HTTP options
      // from the update and not from the checker.
      EXPECT_TRUE((*u)->dangerous_accept_invalid_certs);
    } else {
      ASSERT_FALSE(u);
      EXPECT_THAT(u.error(), HasSubstr("SSL certificate problem"));
    }
  }
}

// The channel's own rules on the loopback HTTPS channel: redirects stay on https, and a body
// that trickles is stopped by the deadline. `plain` is an http server a redirect may name.
class UpdateChannelRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pki = tovina::testing::make_test_pki(dir.path());
    ASSERT_TRUE(pki) << pki.error();
    auto started = TestServer::start(pki->loopback);
    ASSERT_TRUE(started) << started.error();
    tls = std::move(*started);
    auto other = TestServer::start();
    ASSERT_TRUE(other) << other.error();
    plain = std::move(*other);
    const Json manifest = {{"version", "0.2.0"}, {"url", "https://d.test/p"}, {"signature", "S"}};
    // The http server offers a valid manifest, so a redirect that was followed would end in a
    // success and could not be mistaken for a refusal.
    plain->set_routes({{"/m", {{"status", 200}, {"body", manifest.dump()}}}});
  }
  // Certificate checks are turned off because the test's certificate is refused otherwise. The
  // insecure transport option is left out, so the channel keeps to https.
  Result<UpdateChecker> checker() {
    Json j = {{"endpoints", {tls->base_url() + "/m"}},
              {"pubkey", "K"},
              {"dangerous-accept-invalid-certs", true}};
    auto config = parse_updater_config(j.dump());
    if (!config) return std::unexpected(config.error());
    return build_checker(*config, "0.1.0", std::filesystem::path("/opt/t/t"));
  }
  // Declared before the servers so that it is destroyed after them; it is the directory the
  // certificates were made in.
  ScratchDir dir;
  std::unique_ptr<TestServer> tls, plain;
};

TEST_F(UpdateChannelRulesTest, ManifestRedirectToHttpIsRefused) {
  tls->set_routes(
      {{"/m", {{"status", 302}, {"headers", {{"Location", plain->base_url() + "/m"}}}}}});
  auto c = checker();
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), http::kInsecureRedirectText);
  // The error text alone would not show whether the request had already gone out; the empty list
  // does.
  EXPECT_TRUE(plain->requests().empty()) << "the http address was asked";
}

// The counterpart of the refusal above: a redirect as such is allowed, and only the change of
// scheme is not.
TEST_F(UpdateChannelRulesTest, ManifestRedirectThatStaysOnHttpsIsFollowed) {
  const Json manifest = {{"version", "0.2.0"}, {"url", "https://d.test/p"}, {"signature", "S"}};
  tls->set_routes({{"/m", {{"status", 302}, {"headers", {{"Location", tls->base_url() + "/n"}}}}},
                   {"/n", {{"status", 200}, {"body", manifest.dump()}}}});
  auto c = checker();
  ASSERT_TRUE(c) << c.error();
  auto u = check(*c);
  ASSERT_TRUE(u) << u.error();
  ASSERT_TRUE(*u);
  EXPECT_EQ((*u)->version, "0.2.0");
}

TEST_F(UpdateChannelRulesTest, TricklingManifestIsStoppedByTheDeadline) {
  tls->set_routes({{"/m", {{"status", 200}, {"trickle", 0.2}}}});
  auto c = checker();
  ASSERT_TRUE(c) << c.error();
  // Set on the finished checker because the deadline comes from the build and not from the
  // configuration. One second also pins the singular in the error text.
  c->deadline = std::chrono::milliseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  auto u = check(*c);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(),
            "The update channel's answer did not finish within 1 second; it was stopped");
  // Ten seconds leaves room for a slow machine while still proving that the check did not wait for
  // the body to end. The steady clock is not moved by changes to the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(UpdateChannelRulesTest, TheBuildsDeadlinesAreAMinuteAnd64KiBPerSecond) {
  auto c = checker();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->deadline, std::chrono::seconds(60));
  // 64 KiB is 65536 bytes per second. At that rate a package of 64 MiB adds 1024 seconds to the
  // 60, so its download may take 1084 seconds.
  EXPECT_EQ(c->package_floor_rate, 64u * 1024);
  EXPECT_EQ(c->http_options().deadline, std::chrono::seconds(60));
  EXPECT_EQ(c->http_options().deadline_floor_rate, 0u) << "the manifest's deadline does not grow";
}

}  // namespace
}  // namespace tovina::update
