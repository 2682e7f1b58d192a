#include "platform/url/url.h"

#include "platform/url/idna.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

namespace tovina::url {
namespace {

using ::testing::Optional;

std::string read_binary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A UTF-16 source can hold lone surrogates; a browser's UTF-8 step turns each into U+FFFD.
// nlohmann rejects them, so they are rewritten as "\uFFFD" escapes first.
std::string replace_lone_surrogate_escapes(const std::string& json) {
  auto escape_at = [&](std::size_t i) -> long {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
    return std::stol(json.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\') {
      out.push_back(json[i]);
      continue;
    }
    const long unit = escape_at(i);
    if (unit < 0) {  // another escape: copy it whole so "\\u" is not misread
      out.append(json, i, 2);
      ++i;
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    const long next = high ? escape_at(i + 6) : -1;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(json, i, 12);
      i += 11;
    } else if (high || low) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(json, i, 6);
      i += 5;
    }
  }
  return out;
}

nlohmann::json load(const std::string& name) {
  const std::string text = replace_lone_surrogate_escapes(
      read_binary(std::string(TOVINA_TEST_DATA_DIR) + "/url/" + name));
  return nlohmann::json::parse(text);
}

// The web API's view of a URL, which the conformance data is written in.
struct WebView {
  std::string protocol, username, password, host, hostname, port, pathname, search, hash;
};

WebView web_view(const Url& u) {
  WebView v;
  v.protocol = std::string(u.scheme()) + ":";
  v.username = u.username();
  v.password = u.password();
  v.hostname = u.host().value_or("");
  v.port = u.port() ? std::to_string(*u.port()) : "";
  v.host = v.hostname + (u.port() ? ":" + v.port : "");
  v.pathname = u.pathname();
  const auto q = u.query();
  v.search = q && !q->empty() ? "?" + *q : "";
  const auto f = u.fragment();
  v.hash = f && !f->empty() ? "#" + *f : "";
  return v;
}

struct Counts {
  int cases = 0, successes = 0, failures = 0;
};

// Runs every case of a urltestdata-format file; returns how many ran.
Counts run_url_test_data(const std::string& file) {
  Counts counts;
  const nlohmann::json data = load(file);
  EXPECT_TRUE(data.is_array());
  for (const auto& test : data) {
    if (!test.is_object()) continue;
    ++counts.cases;
    const std::string input = test.at("input");
    SCOPED_TRACE("input: " + input);
    std::optional<Url> base;
    if (!test.at("base").is_null()) {
      auto parsed_base = parse(test.at("base").get<std::string>());
      if (!parsed_base) {
        ADD_FAILURE() << "base does not parse: " << test.at("base");
        continue;
      }
      base = *parsed_base;
    }
    const auto url = parse(input, base ? &*base : nullptr);
    if (test.value("failure", false)) {
      ++counts.failures;
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      // "non-opaque-path-base": only a base with a path list makes it parse; an opaque-path
      // base fails it too. "any-base": any base makes it parse, an opaque-path one included.
      if (test.contains("relativeTo")) {
        const auto opaque_base = parse("about:blank");
        if (!opaque_base) {
          ADD_FAILURE() << "about:blank does not parse";
          continue;
        }
        const auto against_opaque = parse(input, &*opaque_base);
        if (test.at("relativeTo") == "non-opaque-path-base") {
          EXPECT_FALSE(against_opaque.has_value()) << "parsed as " << against_opaque->href();
        } else {
          EXPECT_TRUE(against_opaque.has_value()) << against_opaque.error();
        }
      }
      continue;
    }
    ++counts.successes;
    if (!url) {
      ADD_FAILURE() << "fails with \"" << url.error() << "\", expected " << test.at("href");
      continue;
    }
    const WebView v = web_view(*url);
    EXPECT_EQ(url->href(), test.at("href").get<std::string>());
    EXPECT_EQ(v.protocol, test.at("protocol").get<std::string>());
    EXPECT_EQ(v.username, test.at("username").get<std::string>());
    EXPECT_EQ(v.password, test.at("password").get<std::string>());
    EXPECT_EQ(v.host, test.at("host").get<std::string>());
    EXPECT_EQ(v.hostname, test.at("hostname").get<std::string>());
    EXPECT_EQ(v.port, test.at("port").get<std::string>());
    EXPECT_EQ(v.pathname, test.at("pathname").get<std::string>());
    EXPECT_EQ(v.search, test.at("search").get<std::string>());
    EXPECT_EQ(v.hash, test.at("hash").get<std::string>());
    if (test.contains("origin")) {
      EXPECT_EQ(url->origin(), test.at("origin").get<std::string>());
    }
    // A serialization parses back to itself.
    const auto reparsed = parse(url->href());
    EXPECT_EQ(reparsed.value_or(*url).href(), url->href())
        << (reparsed ? "" : "reparse fails: " + reparsed.error());
  }
  std::cout << file << ": " << counts.cases << " cases, " << counts.successes << " successes, "
            << counts.failures << " failures\n";
  return counts;
}

TEST(UrlConformance, UrlTestDataAllCasesPass) {
  const Counts counts = run_url_test_data("urltestdata.json");
  // The data's own description: 891 cases, 267 of them failures.
  EXPECT_EQ(counts.cases, 891);
  EXPECT_EQ(counts.failures, 267);
}

TEST(UrlConformance, JavascriptOnlyDataPassesAfterUtf16ToUtf8) {
  const Counts counts = run_url_test_data("urltestdata-javascript-only.json");
  EXPECT_EQ(counts.cases, 1);
}

TEST(UrlConformance, ToAsciiAllCasesPass) {
  const nlohmann::json data = load("toascii.json");
  int cases = 0, failures = 0;
  for (const auto& test : data) {
    if (!test.is_object()) continue;
    ++cases;
    const std::string input = test.at("input");
    SCOPED_TRACE("input: " + input);
    const auto direct = domain_to_ascii(input);
    // As a web page meets it: the host of a URL, and failure of the whole URL.
    const auto in_url = parse("https://" + input + "/x");
    if (test.at("output").is_null()) {
      ++failures;
      EXPECT_FALSE(direct.has_value()) << "gave " << *direct;
      EXPECT_FALSE(in_url.has_value()) << "parsed as " << in_url->href();
    } else {
      const std::string output = test.at("output");
      EXPECT_EQ(direct ? *direct : "error: " + direct.error(), output);
      if (in_url) {
        EXPECT_THAT(in_url->host(), Optional(output));
        EXPECT_EQ(in_url->pathname(), "/x");
      } else {
        ADD_FAILURE() << "URL fails with " << in_url.error();
      }
    }
  }
  std::cout << "toascii.json: " << cases << " cases, " << failures << " failures\n";
  EXPECT_EQ(cases, 87);
  EXPECT_EQ(failures, 19);
}

struct FailureCase {
  const char* name;
  const char* input;
  const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.input;
}

class UrlFailureText : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UrlFailureText, NamesWhereParsingFailed) {
  const auto url = parse(GetParam().input);
  ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
  EXPECT_EQ(url.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlFailureText,
    ::testing::Values(
        FailureCase{"BareHostName", "tovina.example", "relative URL without a base"},
        FailureCase{"Ipv4WithPortNoScheme", "127.0.0.1:8080", "relative URL without a base"},
        FailureCase{"EmptyInput", "", "relative URL without a base"},
        FailureCase{"OnlyBlanks", " \t\n ", "relative URL without a base"},
        FailureCase{"PathOnly", "/index.html", "relative URL without a base"},
        FailureCase{"SchemeStartingWithDigit", "1http://x", "relative URL without a base"},
        FailureCase{"SpecialWithoutHost", "https://", "empty host"},
        FailureCase{"SpecialHostOnlySlashes", "http:///", "empty host"},
        FailureCase{"CredentialsWithoutHost", "https://user@/", "empty host"},
        FailureCase{"PortWithoutHost", "https://:443/", "empty host"},
        FailureCase{"HostMappedToNothing", "https://\xC2\xAD/", "empty host"},
        FailureCase{"PortOneAboveLimit", "https://x.example:65536/", "invalid port number"},
        FailureCase{"PortFarAboveLimit", "https://x.example:99999999999999999999/",
                    "invalid port number"},
        FailureCase{"PortNotANumber", "https://x.example:80a/", "invalid port number"},
        FailureCase{"PortNegative", "https://x.example:-1/", "invalid port number"},
        FailureCase{"OpaqueHostPortOneAboveLimit", "tovina://h:65536", "invalid port number"},
        FailureCase{"Ipv4PartAbove255", "http://256.0.0.1/", "invalid IPv4 address"},
        FailureCase{"Ipv4FiveParts", "http://1.2.3.4.5/", "invalid IPv4 address"},
        FailureCase{"Ipv4LastPartTooLarge", "http://1.2.3.256/", "invalid IPv4 address"},
        FailureCase{"Ipv4WholeAbove32Bits", "http://4294967296/", "invalid IPv4 address"},
        FailureCase{"Ipv4BadOctal", "http://09.0.0.1/", "invalid IPv4 address"},
        FailureCase{"Ipv4BadHex", "http://0xg.0.0.1/", "invalid IPv4 address"},
        FailureCase{"DomainEndingInNumber", "http://tovina.example.1/", "invalid IPv4 address"},
        FailureCase{"Ipv6Unclosed", "http://[::1/", "invalid IPv6 address"},
        FailureCase{"Ipv6NinePieces", "http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        FailureCase{"Ipv6TwoCompressions", "http://[1::2::3]/", "invalid IPv6 address"},
        FailureCase{"Ipv6PieceTooLong", "http://[12345::]/", "invalid IPv6 address"},
        FailureCase{"Ipv6EmbeddedIpv4Bad", "http://[::1.2.3.256]/", "invalid IPv6 address"},
        FailureCase{"Ipv6Empty", "http://[]/", "invalid IPv6 address"},
        FailureCase{"SpaceInHost", "https://a b.example/", "invalid domain character"},
        FailureCase{"EscapedSpaceInHost", "https://a%20b.example/", "invalid domain character"},
        FailureCase{"PercentInHost", "https://a%25b.example/", "invalid domain character"},
        FailureCase{"CaretInHost", "https://a^b/", "invalid domain character"},
        FailureCase{"ForbiddenInOpaqueHost", "tovina://a<b/", "invalid domain character"},
        FailureCase{"BidiRuleBroken",
                    "https://\xD9\x8A"
                    "a/",
                    "invalid international domain name"},
        FailureCase{"ZeroWidthJoinerAlone", "https://\xE2\x80\x8D.example/",
                    "invalid international domain name"},
        FailureCase{"BadPunycodeBesideUnicode", "https://xn--a.\xC3\x9F/",
                    "invalid international domain name"},
        FailureCase{"InvalidUtf8InHost", "https://%FF.example/",
                    "invalid international domain name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlFailureText, RelativeAgainstOpaquePathBase) {
  const auto base = parse("mailto:someone@tovina.example");
  ASSERT_TRUE(base.has_value());
  const auto url = parse("other", &*base);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), "relative URL with a cannot-be-a-base base");
  // Only a fragment may be added to such a base.
  const auto fragment = parse("#top", &*base);
  ASSERT_TRUE(fragment.has_value()) << fragment.error();
  EXPECT_EQ(fragment->href(), "mailto:someone@tovina.example#top");
}

TEST(UrlFailureText, InputOver4GiBIsRefusedBeforeReading) {
  // Reserved, never touched: the length alone decides.
  const std::size_t size = (std::size_t{1} << 32) + 1;
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto url = parse(std::string_view(static_cast<const char*>(p), size));
  munmap(p, size);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), "URLs more than 4 GB are not supported");
}

TEST(UrlParse, HostNameWithPortAndNoSchemeIsASchemeAndOpaquePath) {
  const auto url = parse("Tovina.Example:8080");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme(), "tovina.example");
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_EQ(url->pathname(), "8080");
  EXPECT_EQ(url->host_kind(), HostKind::Null);
  EXPECT_EQ(url->href(), "tovina.example:8080");
}

struct HrefCase {
  const char* name;
  const char* input;
  const char* href;
};

void PrintTo(const HrefCase& c, std::ostream* os) {
  *os << c.input;
}

class UrlHref : public ::testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, Serializes) {
  const auto url = parse(GetParam().input);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlHref,
    ::testing::Values(
        HrefCase{"SchemeInCapitals", "HTTPS://X.EXAMPLE", "https://x.example/"},
        HrefCase{"HttpsDefaultPortVanishes", "https://x.example:443/a", "https://x.example/a"},
        HrefCase{"HttpDefaultPortVanishes", "http://x.example:80", "http://x.example/"},
        HrefCase{"DefaultPortWithLeadingZeros", "http://x.example:00080/", "http://x.example/"},
        HrefCase{"OtherSchemesPortStays", "http://x.example:443/", "http://x.example:443/"},
        HrefCase{"PortAtLimit", "http://x.example:65535/", "http://x.example:65535/"},
        HrefCase{"EmptyPortDropped", "http://x.example:/", "http://x.example/"},
        HrefCase{"BlanksAroundTrimmed", " \x01https://x.example/ \x1F", "https://x.example/"},
        HrefCase{"TabsAndNewlinesRemoved", "ht\ttp://x.ex\nample/p\r", "http://x.example/p"},
        HrefCase{"DotSegments", "https://x.example/a/./b/../c/%2e%2E/d", "https://x.example/a/d"},
        HrefCase{"BackslashIsSlashForSpecial", "https:\\\\x.example\\a\\b",
                 "https://x.example/a/b"},
        HrefCase{"BackslashKeptForOpaque", "tovina://h/a\\b", "tovina://h/a\\b"},
        HrefCase{"Ipv4HexAndOctal", "http://0x7F.0.0.01/", "http://127.0.0.1/"},
        HrefCase{"Ipv4SingleNumber", "http://2130706433/", "http://127.0.0.1/"},
        HrefCase{"Ipv4AtLimit", "http://4294967295/", "http://255.255.255.255/"},
        HrefCase{"Ipv4TrailingDot", "http://127.0.0.1./", "http://127.0.0.1/"},
        HrefCase{"Ipv6Compressed", "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        HrefCase{"Ipv6FirstLongestRunCompressed", "http://[1:0:0:2:0:0:0:3]/",
                 "http://[1:0:0:2::3]/"},
        HrefCase{"Ipv6SingleZeroNotCompressed", "http://[1:0:2:3:4:5:6:7]/",
                 "http://[1:0:2:3:4:5:6:7]/"},
        HrefCase{"Ipv6EmbeddedIpv4", "http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        HrefCase{"InternationalDomain",
                 "https://B\xC3\xBC"
                 "cher.example/",
                 "https://xn--bcher-kva.example/"},
        HrefCase{"EscapedInternationalDomain", "https://b%C3%BCcher.example/",
                 "https://xn--bcher-kva.example/"},
        HrefCase{"UserinfoEncoded", "https://a b:c@d@x.example/", "https://a%20b:c%40d@x.example/"},
        HrefCase{"PathEncoding", "https://x.example/a b\"<>`{}^?",
                 "https://x.example/a%20b%22%3C%3E%60%7B%7D%5E?"},
        HrefCase{"SpecialQueryEncodesApostrophe", "https://x.example/?a'b c",
                 "https://x.example/?a%27b%20c"},
        HrefCase{"OpaqueQueryKeepsApostrophe", "tovina:x?a'b", "tovina:x?a'b"},
        HrefCase{"FragmentEncoding", "https://x.example/#a b`", "https://x.example/#a%20b%60"},
        HrefCase{"NonAsciiPathEncoded", "https://x.example/\xC3\xA9", "https://x.example/%C3%A9"},
        HrefCase{"InvalidUtf8BecomesReplacement", "https://x.example/\xFF?\xC3",
                 "https://x.example/%EF%BF%BD?%EF%BF%BD"},
        HrefCase{"FileLocalhostDropped", "file://localhost/etc/hosts", "file:///etc/hosts"},
        HrefCase{"FileDriveLetterPipe", "file:///c|/a/../../..", "file:///c:/"},
        HrefCase{"FileHost", "file://Server/share", "file://server/share"},
        HrefCase{"OpaqueHostKeepsCase", "tovina://Host.Example/p", "tovina://Host.Example/p"},
        HrefCase{"EmptyOpaqueHost", "tovina:///p", "tovina:///p"},
        HrefCase{"PathThatLooksLikeAuthority", "tovina:/.//p", "tovina:/.//p"},
        HrefCase{"OpaquePathSpaceBeforeQuery", "tovina:a ?q", "tovina:a%20?q"},
        HrefCase{"OpaquePathInnerSpaceKept", "tovina:a b", "tovina:a b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlParse, RelativeReferences) {
  const auto base = parse("https://u:p@x.example:8443/a/b/c?q#f");
  ASSERT_TRUE(base.has_value());
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"d", "https://u:p@x.example:8443/a/b/d"},
      {"../d", "https://u:p@x.example:8443/a/d"},
      {"/d", "https://u:p@x.example:8443/d"},
      {"?z", "https://u:p@x.example:8443/a/b/c?z"},
      {"#z", "https://u:p@x.example:8443/a/b/c?q#z"},
      {"", "https://u:p@x.example:8443/a/b/c?q"},
      {"//other.example/p", "https://other.example/p"},
      {"https:d", "https://u:p@x.example:8443/a/b/d"},
      {"http:d", "http://d/"},
      {"tovina:d", "tovina:d"},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input, &*base);
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(UrlParts, GivesEachComponent) {
  const auto url = parse("HTTPS://User:Pass@Tovina.Example:8443/a/%7E/b?x=1#top");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pass");
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->host_kind(), HostKind::Domain);
  EXPECT_THAT(url->host(), Optional(std::string("tovina.example")));
  EXPECT_THAT(url->port(), Optional(std::uint16_t{8443}));
  EXPECT_EQ(url->pathname(), "/a/%7E/b");
  EXPECT_THAT(url->path_segments(), ::testing::ElementsAre("a", "%7E", "b"));
  EXPECT_THAT(url->query(), Optional(std::string("x=1")));
  EXPECT_THAT(url->fragment(), Optional(std::string("top")));
  EXPECT_EQ(url->origin(), "https://tovina.example:8443");
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());
}

TEST(UrlParts, EmptyQueryAndFragmentDifferFromAbsentOnes) {
  const auto with = parse("https://x.example/?#");
  const auto without = parse("https://x.example/");
  ASSERT_TRUE(with && without);
  EXPECT_THAT(with->query(), Optional(std::string()));
  EXPECT_THAT(with->fragment(), Optional(std::string()));
  EXPECT_EQ(without->query(), std::nullopt);
  EXPECT_EQ(without->fragment(), std::nullopt);
  EXPECT_FALSE(*with == *without);
  EXPECT_EQ(with->href(), "https://x.example/?#");
}

TEST(UrlParts, HostKinds) {
  const struct {
    const char* input;
    HostKind kind;
    std::optional<std::string> host;
  } cases[] = {
      {"https://tovina.example/", HostKind::Domain, "tovina.example"},
      {"https://127.1/", HostKind::IPv4, "127.0.0.1"},
      {"https://[::1]/", HostKind::IPv6, "[::1]"},
      {"tovina://Opaque/", HostKind::Opaque, "Opaque"},
      {"file:///etc", HostKind::Empty, ""},
      {"tovina:///p", HostKind::Empty, ""},
      {"tovina:/p", HostKind::Null, std::nullopt},
      {"mailto:x", HostKind::Null, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
  }
}

TEST(UrlParts, PortOrDefault) {
  const struct {
    const char* input;
    std::optional<std::uint16_t> port, port_or_default;
  } cases[] = {
      {"https://x.example/", std::nullopt, 443},
      {"https://x.example:443/", std::nullopt, 443},
      {"http://x.example/", std::nullopt, 80},
      {"ws://x.example/", std::nullopt, 80},
      {"wss://x.example/", std::nullopt, 443},
      {"ftp://x.example/", std::nullopt, 21},
      {"https://x.example:8080/", 8080, 8080},
      {"file:///x", std::nullopt, std::nullopt},
      {"tovina://x/", std::nullopt, std::nullopt},
      {"tovina://x:443/", 443, 443},
      {"https://x.example:0/", 0, 0},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->port_or_default(), c.port_or_default) << c.input;
  }
}

TEST(UrlParts, Origins) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://x.example:443/p", "https://x.example"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"ws://x.example/", "ws://x.example"},
      {"ftp://x.example/", "ftp://x.example"},
      {"blob:https://x.example/uuid", "https://x.example"},
      {"blob:tovina://x/uuid", "null"},
      {"blob:not a url", "null"},
      {"file:///etc", "null"},
      {"tovina://localhost/index.html", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

// A scheme the embedder serves has the origin of its host, and nothing else changes.
TEST(UrlParts, OriginsOfAServedScheme) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"tovina://localhost/index.html", "tovina://localhost"},
      {"TOVINA://LocalHost:8/x?y#z", "tovina://LocalHost:8"},
      {"tovina://localhost.evil.example/", "tovina://localhost.evil.example"},
      {"tovina:///index.html", "null"},
      {"tovina:index.html", "null"},
      {"blob:tovina://localhost/uuid", "null"},
      {"other://localhost/", "null"},
      {"https://x.example:443/p", "https://x.example"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->origin("tovina"), c.origin) << c.input;
  }
}

TEST(UrlParts, OpaquePathHasNoSegments) {
  const auto url = parse("mailto:a@b.example");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_EQ(url->pathname(), "a@b.example");
  EXPECT_TRUE(url->path_segments().empty());
  const auto empty_segments = parse("https://x.example//a/");
  ASSERT_TRUE(empty_segments.has_value());
  EXPECT_THAT(empty_segments->path_segments(), ::testing::ElementsAre("", "a", ""));
}

TEST(DomainToAscii, StrictAppliesStd3RulesAndLengths) {
  EXPECT_THAT(domain_to_ascii("a_b.example"), Optional(std::string("a_b.example")));
  EXPECT_FALSE(domain_to_ascii("a_b.example", true).has_value());
  const std::string label63(63, 'a'), label64(64, 'a');
  EXPECT_THAT(domain_to_ascii(label63 + ".example", true), Optional(label63 + ".example"));
  EXPECT_FALSE(domain_to_ascii(label64 + ".example", true).has_value());
  EXPECT_THAT(domain_to_ascii(label64 + ".example"), Optional(label64 + ".example"));
  EXPECT_THAT(domain_to_ascii("B\xC3\xBC"
                              "cher.Example",
                              true),
              Optional(std::string("xn--bcher-kva.example")));
}

std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

// Entries of the current mapping table that differ from the one built into ICU 72.
TEST(DomainToAscii, FollowsTheCurrentMappingTable) {
  for (char32_t ignored : {0x180E, 0x206A, 0x206B, 0x206C, 0x206D, 0x206E, 0x206F}) {
    EXPECT_THAT(domain_to_ascii("look" + utf8(ignored) + "out.example"),
                Optional(std::string("lookout.example")))
        << std::hex << static_cast<int>(ignored);
  }
  const std::pair<char32_t, char32_t> mapped[] = {
      {0x04C0, 0x04CF},  {0x1E9E, 0x00DF},   {0x2183, 0x2184},  {0x2F868, 0x36FC},
      {0x2F874, 0x5F53}, {0x2F91F, 0x243AB}, {0x2F95F, 0x7AEE}, {0x2F9BF, 0x45D7}};
  for (const auto& [from, to] : mapped) {
    const auto expected = domain_to_ascii(utf8(to) + ".example");
    ASSERT_TRUE(expected.has_value()) << std::hex << static_cast<int>(to);
    EXPECT_TRUE(expected->starts_with("xn--"));
    EXPECT_THAT(domain_to_ascii(utf8(from) + ".example"), Optional(*expected))
        << std::hex << static_cast<int>(from);
  }
}

TEST(DomainToAscii, FailureTexts) {
  EXPECT_EQ(domain_to_ascii("a b").error(), "invalid domain character");
  EXPECT_EQ(domain_to_ascii("a\xE2\xA9\xB4"
                            "80")
                .error(),
            "invalid domain character");
  EXPECT_EQ(domain_to_ascii("\xEF\xBF\xBD.com").error(), "invalid international domain name");
  EXPECT_EQ(domain_to_ascii("\xFF.com").error(), "invalid international domain name");
  EXPECT_EQ(domain_to_ascii("").error(), "empty host");
}

// Long names are converted in pieces; the outcome must be that of the whole name.
TEST(DomainToAscii, LongNamesConvertAsAWhole) {
  auto repeat = [](std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  const std::string alef = "\xD7\x90";
  EXPECT_THAT(domain_to_ascii(repeat("b\xC3\xBC"
                                     "cher.",
                                     3000) +
                              "example"),
              Optional(repeat("xn--bcher-kva.", 3000) + "example"));
  EXPECT_THAT(domain_to_ascii(repeat("b\xC3\xBC"
                                     "cher.",
                                     3000)),
              Optional(repeat("xn--bcher-kva.", 3000)));
  EXPECT_THAT(domain_to_ascii(repeat("B\xC3\x9C"
                                     "CHER..",
                                     3000) +
                              "x"),
              Optional(repeat("xn--bcher-kva..", 3000) + "x"));
  // In a name with a right-to-left label every label must pass the Bidi rule; "0a" does not
  // (it starts with a European digit), however far it is from the right-to-left label.
  ASSERT_FALSE(domain_to_ascii(alef + ".0a").has_value());
  ASSERT_TRUE(domain_to_ascii("b\xC3\xBC"
                              "cher.0a")
                  .has_value());
  EXPECT_FALSE(domain_to_ascii(alef + "." + repeat("a.", 5000) + "0a").has_value());
  EXPECT_FALSE(domain_to_ascii(repeat("a.", 5000) + "0a." + alef).has_value());
  EXPECT_THAT(domain_to_ascii(alef + "." + repeat("a.", 5000) + "b"),
              Optional("xn--4db." + repeat("a.", 5000) + "b"));
  EXPECT_THAT(domain_to_ascii("\xC3\xBC." + repeat("a.", 5000) + "0a"),
              Optional("xn--tda." + repeat("a.", 5000) + "0a"));
  // A right-to-left label spelt in Punycode makes a Bidi name too.
  EXPECT_FALSE(domain_to_ascii("\xC3\xBC." + repeat("a.", 5000) + "0a.xn--4db").has_value());
  EXPECT_FALSE(domain_to_ascii("\xC3\xBC.0a." + repeat("a.", 5000) + "xn--4db").has_value());
  EXPECT_THAT(domain_to_ascii("\xC3\xBC." + repeat("a.", 5000) + "xn--4db"),
              Optional("xn--tda." + repeat("a.", 5000) + "xn--4db"));
  // A joiner is checked in its own label wherever that falls.
  EXPECT_FALSE(domain_to_ascii(repeat("\xC3\xBC.", 3000) + "\xE2\x80\x8D").has_value());
  // In strict mode the length limit is that of the whole name.
  EXPECT_FALSE(domain_to_ascii(repeat("\xC3\xBC.", 3000) + "x", true).has_value());
}

// The conversion in pieces against the conversion in one go, over names made of every pair of
// the conformance inputs, so that right-to-left, joiner and empty labels meet each other.
TEST(DomainToAscii, PieceSizeDoesNotChangeTheOutcome) {
  std::vector<std::string> inputs;
  for (const auto& test : load("toascii.json"))
    if (test.is_object()) inputs.push_back(test.at("input"));
  inputs.push_back("\xD7\x90");  // a right-to-left label
  inputs.push_back("0a");        // fails the Bidi rule in a right-to-left name
  inputs.push_back("");
  // Found by the fuzzer: U+06D1, a right-to-left letter, in Punycode after an empty label.
  const std::string found(std::string("//h\0\xD2\xA3.", 7) + ".xn--hlb");
  ASSERT_FALSE(detail::uts46_to_ascii(found, false, 0).has_value());
  EXPECT_FALSE(detail::uts46_to_ascii(found, false, 1).has_value());
  inputs.push_back(found);
  // A piece of a Bidi name over the DNS limit only with its right-to-left label in front.
  const std::string label(60, 'a');
  const std::string near_limit =
      "\xD7\x90." + label + "." + label + "." + label + "." + label + ".b";
  ASSERT_TRUE(detail::uts46_to_ascii(near_limit, true, 0).has_value());
  EXPECT_EQ(detail::uts46_to_ascii(near_limit, true, 200),
            detail::uts46_to_ascii(near_limit, true, 0));
  int compared = 0, differing = 0;
  for (const auto& a : inputs) {
    for (const auto& b : inputs) {
      const std::string name = a + "." + b;
      for (bool strict : {false, true}) {
        const auto whole = detail::uts46_to_ascii(name, strict, 0);
        for (std::size_t piece : {1, 2, 3, 7}) {
          const auto pieces = detail::uts46_to_ascii(name, strict, piece);
          ++compared;
          if (whole.has_value() != pieces.has_value() || (whole && *whole != *pieces)) {
            ++differing;
            ADD_FAILURE() << "name " << name << " strict " << strict << " piece " << piece << ": "
                          << (whole ? *whole : whole.error()) << " vs "
                          << (pieces ? *pieces : pieces.error());
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 50000);
  EXPECT_EQ(differing, 0);
}

TEST(UrlParseTool, PrintsHrefOrErrorPerLine) {
  char dir_template[] = "/tmp/url_parse_tool_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string input_path = dir + "/input.txt";
  {
    std::ofstream input(input_path, std::ios::binary);
    input << "HTTPS://X.EXAMPLE:443/a/../b\n"
          << "tovina.example\n"
          << "\n"
          << "https://x.example:65536/\r\n"
          << "tovina.example:8080";  // no final newline
  }
  FILE* out = popen((std::string(TOVINA_URL_PARSE_TOOL) + " < " + input_path).c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char chunk[256];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, out)) text.append(chunk, n);
  const int status = pclose(out);
  std::remove(input_path.c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text,
            "https://x.example/b\n"
            "error: relative URL without a base\n"
            "error: relative URL without a base\n"
            "error: invalid port number\n"
            "tovina.example:8080\n");
}

// ICU is found at run time: on a system without it the program still starts, ASCII names
// still parse, and an international one fails with a text that says what is missing.
TEST(UrlParseTool, WithoutIcuOnlyInternationalNamesFail) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding the system's ICU needs a private mount namespace";
  char dir_template[] = "/tmp/url_parse_no_icu_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string script_path = dir + "/hide-icu.sh";
  {
    // Every copy of the library, in every folder the loader looks in, becomes an empty file.
    std::ofstream script(script_path);
    script << "for f in /lib/libicuuc.so.* /lib/*/libicuuc.so.* /usr/lib/libicuuc.so.* "
              "/usr/lib/*/libicuuc.so.* /usr/local/lib/libicuuc.so.*; do\n"
              "  if [ -e \"$f\" ]; then mount --bind /dev/null \"$f\" || exit 9; fi\n"
              "done\n"
              "printf 'https://b\\303\\274cher.example/\\nhttps://X.example/a\\n' | \"$1\" 2>&1\n";
  }
  FILE* out = popen(
      ("unshare --mount --propagation private /bin/sh " + script_path + " " + TOVINA_URL_PARSE_TOOL)
          .c_str(),
      "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char chunk[256];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, out)) text.append(chunk, n);
  const int status = pclose(out);
  std::remove(script_path.c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text,
            "error: international domain names need the system's ICU library (libicuuc.so.N), "
            "and none was found\n"
            "https://x.example/a\n");
}

TEST(UrlParse, SafeFromManyThreadsAtOnce) {
  auto input = [](int t, int i) {
    return "https://b\xC3\xBC"
           "cher" +
           std::to_string(t) + ".example/" + std::to_string(i);
  };
  std::vector<std::string> expected;
  for (int t = 0; t < 8; ++t) {
    const auto url = parse(input(t, 0));
    ASSERT_TRUE(url.has_value());
    ASSERT_TRUE(url->host()->starts_with("xn--"));
    expected.push_back(*url->host());
  }
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const auto url = parse(input(t, i));
        if (!url || url->host() != expected[t] || url->pathname() != "/" + std::to_string(i))
          ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tovina::url
