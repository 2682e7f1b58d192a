/*
 * Tests the private scheme from request address to finished answer: path mapping, MIME types,
 * sniffing, file lookup, responses and origins. Much of it is rows of named cases run through one
 * parameterised check. Lookup and response tests build small compressed tables with TestTable,
 * which has to outlive the AssetTable made from it. The tests of the embedded table compare it
 * with the front-end files on disk, so they need the source tree at TOVINA_SOURCE_DIR.
 */
#include "content/asset_server.h"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "content/content_sniffer.h"
#include "content/scheme.h"

namespace tovina::content {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes brotli(std::string_view text) {
  // size goes in as the capacity of the buffer and comes back as the compressed length, which is
  // why the buffer is cut to it afterwards. The starting value is the encoder's own upper bound
  // with a little to spare.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A table over test-owned compressed data; keys and bytes live as long as the table.
class TestTable {
 public:
  // Each value is a file's text, compressed here, unless raw() supplies the stored bytes.
  explicit TestTable(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [key, text] : files) add(key, brotli(text));
  }
  // Stores the bytes as given, so a test can plant a damaged stream; a readable file has to go
  // through brotli() first. Returns the object so that calls can be chained. Add everything before
  // calling table(), which lists just the files present at that moment, and growing the vector may
  // move what it holds.
  TestTable& raw(std::string key, Bytes stored) {
    add(std::move(key), std::move(stored));
    return *this;
  }
  AssetTable table() const& {
    std::vector<AssetTable::Entry> entries;
    // Entries keep the order in which they were added, which the test for duplicate keys depends
    // on.
    for (const auto& [key, data] : stored_) entries.push_back({key, data});
    return AssetTable(entries);
  }

  AssetTable table() && = delete;  // the table would outlive the bytes

 private:
  void add(std::string key, Bytes data) { stored_.emplace_back(std::move(key), std::move(data)); }
  // A vector rather than a map, because a map would sort the keys and drop a repeated one.
  std::vector<std::pair<std::string, Bytes>> stored_;
};

// Starts with a doctype, so the sniffer calls it HTML even when it answers a request for a missing
// image.
constexpr std::string_view kIndex = "<!doctype html>\n<html><body>settings page</body></html>\n";
constexpr std::string_view kCss = "body { margin: 0; }\n";
constexpr std::string_view kJs = "\"use strict\";\n";
constexpr std::string_view kOrigin = "tovina://localhost";

// Holds just these three files, so a path that leads to none of them is answered with kIndex.
TestTable page_files() {
  return TestTable({{"/index.html", std::string(kIndex)},
                    {"/settings.css", std::string(kCss)},
                    {"/settings.js", std::string(kJs)}});
}

// The placeholder makes a missing header differ from one that is present but empty. If a name
// occurs twice, the first value is returned.
std::string header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

// ---------------------------------------------------------------------------------------------

struct PathCase {
  // Also becomes part of the test's name, so it may hold only letters, digits and underscores and
  // must be unique among the rows of its suite.
  const char* name;
  std::string uri;
  std::string path;
};
// GoogleTest names a row by its name where it prints GetParam().
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(RequestPathTest, MapsUriToPath) {
  EXPECT_EQ(request_path(GetParam().uri), GetParam().path);
}

// The order of the steps shows in the results. The query is cut before decoding, so %3F survives
// as "?". After the base, "/" loses its trailing slash, is empty and becomes index.html; "//"
// loses one slash at the end, is not empty, then loses the leading one and ends as "". An encoded
// slash decodes to "//settings.js" and gives up only one. Broken UTF-8 gets one mark per
// ill-formed part: one for %E2%82 before "x", three for %ED%A0%80.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestPathTest,
    ::testing::Values(
        PathCase{"base_without_slash", "tovina://localhost", "index.html"},
        PathCase{"base_with_slash", "tovina://localhost/", "index.html"},
        PathCase{"empty_uri", "", "index.html"},
        PathCase{"plain_file", "tovina://localhost/index.html", "index.html"},
        PathCase{"query_cut", "tovina://localhost/settings.css?v=2", "settings.css"},
        PathCase{"fragment_cut", "tovina://localhost/settings.css#top", "settings.css"},
        PathCase{"query_then_fragment", "tovina://localhost/a?b#c", "a"},
        PathCase{"fragment_then_query", "tovina://localhost/a#b?c", "a"},
        PathCase{"query_on_base", "tovina://localhost?x=1", "index.html"},
        PathCase{"encoded_query_mark_is_kept", "tovina://localhost/a%3Fb", "a?b"},
        PathCase{"one_trailing_slash_removed", "tovina://localhost/dir/", "dir"},
        PathCase{"only_one_trailing_slash_removed", "tovina://localhost/dir//", "dir/"},
        PathCase{"double_slash_base", "tovina://localhost//", ""},
        PathCase{"nested", "tovina://localhost/a/b/c.js", "a/b/c.js"},
        PathCase{"encoded_dot_upper", "tovina://localhost/settings%2Ejs", "settings.js"},
        PathCase{"encoded_dot_lower", "tovina://localhost/settings%2ejs", "settings.js"},
        PathCase{"encoded_leading_slash", "tovina://localhost/%2Fsettings.js", "/settings.js"},
        PathCase{"encoded_space", "tovina://localhost/a%20b", "a b"},
        PathCase{"percent_without_hex_kept", "tovina://localhost/%zz", "%zz"},
        PathCase{"percent_at_end_kept", "tovina://localhost/a%4", "a%4"},
        PathCase{"lone_percent_kept", "tovina://localhost/%", "%"},
        PathCase{"valid_utf8", "tovina://localhost/caf%C3%A9", "caf\xC3\xA9"},
        PathCase{"raw_utf8_kept", "tovina://localhost/caf\xC3\xA9", "caf\xC3\xA9"},
        PathCase{"four_byte_utf8", "tovina://localhost/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        PathCase{"invalid_byte", "tovina://localhost/%FF", "\xEF\xBF\xBD"},
        PathCase{"truncated_sequence", "tovina://localhost/%C3", "\xEF\xBF\xBD"},
        PathCase{"truncated_three_byte", "tovina://localhost/%E2%82x", "\xEF\xBF\xBDx"},
        PathCase{"overlong", "tovina://localhost/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        PathCase{"surrogate", "tovina://localhost/%ED%A0%80",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        PathCase{"above_unicode", "tovina://localhost/%F4%90%80%80",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        PathCase{"other_host", "tovina://example.com/settings.js", "index.html"},
        PathCase{"other_scheme", "http://localhost/settings.js", "index.html"},
        PathCase{"host_only_prefix", "tovina://localhost.example/settings.js",
                 ".example/settings.js"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

const Bytes kHtmlBytes = bytes_of("<!DOCTYPE html><title>x</title>");
// Has no signature and no tag, so it sniffs as text/plain.
const Bytes kTextBytes = bytes_of("just some words\n");
// The first eight bytes are the PNG signature, and the truncated sniffer row keeps seven of them
// to show that a partial match is not enough.
const Bytes kPngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
// An icon header: two zero bytes, type 1, one image, then 16 by 16 pixels.
const Bytes kIcoBytes = {0, 0, 1, 0, 1, 0, 16, 16};
// Matches no signature and does not pass for text either, so the sniffer gives no type and the
// fallbacks have to decide.
const Bytes kUnknownBinary = {0x00, 0x01, 0x02, 0x03, 0xFE};

struct MimeCase {
  const char* name;
  std::string path;
  Bytes bytes;
  std::string type;
};
void PrintTo(const MimeCase& c, std::ostream* os) {
  *os << c.name;
}

class MimeTypeTest : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypeTest, NamesType) {
  EXPECT_EQ(mime_type(GetParam().path, GetParam().bytes), GetParam().type);
}

// The bytes of every row would sniff as something other than the expected type, so a type taken
// from the content would show up as a failure. The extension is compared without regard to case
// and starts at the last dot: archive.css.js is a script.
INSTANTIATE_TEST_SUITE_P(
    ExtensionTable, MimeTypeTest,
    ::testing::Values(
        // The table decides before the bytes are looked at, even against HTML bytes.
        MimeCase{"css", "a.css", kHtmlBytes, "text/css"},
        MimeCase{"less", "a.less", kHtmlBytes, "text/css"},
        MimeCase{"sass", "a.sass", kHtmlBytes, "text/css"},
        MimeCase{"styl", "a.styl", kHtmlBytes, "text/css"},
        MimeCase{"csv", "a.csv", kHtmlBytes, "text/csv"},
        MimeCase{"html", "a.html", kPngBytes, "text/html"},
        MimeCase{"js", "a.js", kHtmlBytes, "text/javascript"},
        MimeCase{"mjs", "a.mjs", kHtmlBytes, "text/javascript"},
        MimeCase{"json", "a.json", kHtmlBytes, "application/json"},
        MimeCase{"jsonld", "a.jsonld", kHtmlBytes, "application/ld+json"},
        MimeCase{"svg", "a.svg", kHtmlBytes, "image/svg+xml"},
        MimeCase{"txt", "a.txt", kHtmlBytes, "text/plain"},
        MimeCase{"upper_case_extension", "A.CSS", kTextBytes, "text/css"},
        MimeCase{"mixed_case_extension", "app.Js", kTextBytes, "text/javascript"},
        MimeCase{"last_dot_counts", "archive.css.js", kTextBytes, "text/javascript"},
        MimeCase{"htm_is_not_html", "a.htm", kTextBytes, "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

// A real signature beats the extension: blob.bin with PNG bytes is image/png. Plain text does not
// count as a finding, so clip.mp4 holding words still becomes video/mp4 and data.dat holding words
// ends at text/html. A dot in a folder name gives no extension: x.bin/readme is treated like a
// name without one.
INSTANTIATE_TEST_SUITE_P(
    SniffedAndFallbacks, MimeTypeTest,
    ::testing::Values(
        MimeCase{"png_path_with_html_bytes", "logo.png", kHtmlBytes, "text/html"},
        MimeCase{"png_path_with_png_bytes", "logo.png", kPngBytes, "image/png"},
        MimeCase{"bin_with_png_bytes", "blob.bin", kPngBytes, "image/png"},
        MimeCase{"no_extension_html", "settings", kHtmlBytes, "text/html"},
        MimeCase{"ico_sniffed", "favicon.ico", kIcoBytes, "image/vnd.microsoft.icon"},
        MimeCase{"ico_text", "favicon.ico", kTextBytes, "image/vnd.microsoft.icon"},
        MimeCase{"ico_unknown", "favicon.ico", kUnknownBinary, "image/vnd.microsoft.icon"},
        MimeCase{"mp4_text", "clip.mp4", kTextBytes, "video/mp4"},
        MimeCase{"rtf_text", "note.rtf", kTextBytes, "application/rtf"},
        MimeCase{"bin_text", "blob.bin", kTextBytes, "application/octet-stream"},
        MimeCase{"bin_unknown", "blob.bin", kUnknownBinary, "application/octet-stream"},
        MimeCase{"BIN_upper", "blob.BIN", kTextBytes, "application/octet-stream"},
        MimeCase{"other_text", "data.dat", kTextBytes, "text/html"},
        MimeCase{"other_unknown", "data.dat", kUnknownBinary, "text/html"},
        MimeCase{"no_extension_text", "settings", kTextBytes, "text/html"},
        MimeCase{"empty_body", "empty.dat", Bytes{}, "text/html"},
        MimeCase{"dot_in_folder_only", "v1.2/readme", kTextBytes, "text/html"},
        MimeCase{"extension_bin_in_folder", "x.bin/readme", kTextBytes, "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct SniffCase {
  const char* name;
  Bytes bytes;
  // std::nullopt means that no type was recognised, which differs from text/plain: mime_type falls
  // back in both cases, but the sniffer has to keep them apart.
  std::optional<std::string_view> type;
};
void PrintTo(const SniffCase& c, std::ostream* os) {
  *os << c.name;
}

class SnifferTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SnifferTest, RecognisesSignature) {
  EXPECT_EQ(sniff_content_type(GetParam().bytes), GetParam().type);
}

// The callers give the rest as a string_view with a spelled-out length where it holds zero bytes,
// since a view made from the bare literal would end at the first of them.
Bytes with_prefix(Bytes prefix, std::string_view rest) {
  prefix.insert(prefix.end(), rest.begin(), rest.end());
  return prefix;
}

// A tag needs a space or ">" after its name: "<bread>" starts like "<b" but goes on with a letter,
// and "<html" simply ends, so both are text. For MP4 the first four bytes are the box size and
// must fit the data: 0x18 is 24, exactly 4 + 20 bytes, while 0x200 claims 512 of the 12 there are.
// In the compatible-brand row the main brand at byte 8 is unknown, and the match comes from "mp41"
// at byte 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnifferTest,
    ::testing::Values(
        SniffCase{"doctype", bytes_of("<!DOCTYPE html>"), "text/html"},
        SniffCase{"doctype_lower", bytes_of("<!doctype html>\n<html>"), "text/html"},
        SniffCase{"leading_whitespace", bytes_of(" \t\r\n\f<html lang=en>"), "text/html"},
        SniffCase{"head", bytes_of("<HEAD>"), "text/html"},
        SniffCase{"body", bytes_of("<body>"), "text/html"},
        SniffCase{"script", bytes_of("<script src=x>"), "text/html"},
        SniffCase{"paragraph", bytes_of("<p>hello"), "text/html"},
        SniffCase{"comment", bytes_of("<!-- note -->"), "text/html"},
        SniffCase{"tag_prefix_is_not_a_tag", bytes_of("<bread>"), "text/plain"},
        SniffCase{"tag_at_end_of_input", bytes_of("<html"), "text/plain"},
        SniffCase{"text_before_tag", bytes_of("x<html>"), "text/plain"},
        SniffCase{"xml", bytes_of("<?xml version=\"1.0\"?>"), "text/xml"},
        SniffCase{"pdf", bytes_of("%PDF-1.7\n"), "application/pdf"},
        SniffCase{"png", kPngBytes, "image/png"},
        SniffCase{"png_truncated", Bytes(kPngBytes.begin(), kPngBytes.begin() + 7), std::nullopt},
        SniffCase{"jpeg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "image/jpeg"},
        SniffCase{"gif87", bytes_of("GIF87a\x01"), "image/gif"},
        SniffCase{"gif89", bytes_of("GIF89a\x01"), "image/gif"},
        SniffCase{"webp", with_prefix(bytes_of("RIFF"), std::string_view("\x10\0\0\0WEBPVP8 ", 12)),
                  "image/webp"},
        SniffCase{"riff_not_webp",
                  with_prefix(bytes_of("RIFF"), std::string_view("\x10\0\0\0WAVE", 8)),
                  std::nullopt},
        SniffCase{"bmp",
                  with_prefix(bytes_of("BM"), std::string_view("\x36\0\0\0\0\0\0\0\x36\0\0\0", 12)),
                  "image/bmp"},
        SniffCase{"ico", kIcoBytes, "image/vnd.microsoft.icon"},
        SniffCase{"zip", with_prefix(bytes_of("PK"), std::string_view("\x03\x04\x14\0", 4)),
                  "application/zip"},
        SniffCase{"gzip", Bytes{0x1F, 0x8B, 0x08, 0x00}, "application/gzip"},
        SniffCase{
            "mp4",
            with_prefix(Bytes{0, 0, 0, 0x18}, std::string_view("ftypmp42\0\0\0\0mp42isom", 20)),
            "video/mp4"},
        SniffCase{"mp4_compatible_brand",
                  with_prefix(Bytes{0, 0, 0, 0x14}, std::string_view("ftypXXXX\0\0\0\0mp41", 16)),
                  "video/mp4"},
        SniffCase{"ftyp_box_too_long",
                  with_prefix(Bytes{0, 0, 2, 0}, std::string_view("ftypmp42", 8)), std::nullopt},
        SniffCase{"rtf", bytes_of("{\\rtf1\\ansi"), "application/rtf"},
        SniffCase{"plain_text", bytes_of("hello world\n"), "text/plain"},
        SniffCase{"utf8_text", bytes_of("caf\xC3\xA9"), "text/plain"},
        SniffCase{"empty", Bytes{}, "text/plain"},
        SniffCase{"binary", kUnknownBinary, std::nullopt},
        SniffCase{"escape_byte_is_text", Bytes{'a', 0x1B, 'b'}, "text/plain"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(GetFileTest, TriesPathThenHtmlThenIndexInFolderThenDefault) {
  // Files overlap on purpose: guide exists bare and with .html, manual with .html and as a folder.
  // A changed order of attempts would therefore return a different body.
  TestTable files({{"/index.html", "<p>default</p>"},
                   {"/guide", "guide itself"},
                   {"/guide.html", "<p>guide.html</p>"},
                   {"/manual.html", "<p>manual.html</p>"},
                   {"/manual/index.html", "<p>manual folder</p>"},
                   {"/docs/index.html", "<p>docs folder</p>"}});
  AssetTable table = files.table();
  struct Case {
    std::string path, body;
  };
  // The rows hit on the first, second, third and fourth attempt in turn: /guide, /manual.html,
  // /docs/index.html, /index.html. The last two show that a leading slash makes no difference and
  // that an empty path ends at the default document.
  for (const Case& c : {Case{"guide", "guide itself"}, Case{"manual", "<p>manual.html</p>"},
                        Case{"docs", "<p>docs folder</p>"}, Case{"nothing", "<p>default</p>"},
                        Case{"/guide", "guide itself"}, Case{"", "<p>default</p>"}}) {
    auto file = get_file(table, c.path);
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(text_of(file->first), c.body) << c.path;
  }
}

TEST(GetFileTest, TypeComesFromRequestedPathNotFoundKey) {
  TestTable files = page_files();
  AssetTable table = files.table();
  auto found = get_file(table, "manual");  // answered by /index.html
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second, "text/html");
  // Keys are matched with their case but extensions are not. "Settings.css" finds no file and gets
  // the bytes of the default page, yet the type still follows the requested name and is text/css.
  auto capital = get_file(table, "Settings.css");
  ASSERT_TRUE(capital);
  EXPECT_EQ(text_of(capital->first), kIndex);
  EXPECT_EQ(capital->second, "text/css");
}

TEST(GetFileTest, FailsWithPathWhenDefaultDocumentMissing) {
  TestTable files({{"/settings.css", std::string(kCss)}});
  AssetTable table = files.table();
  auto missing = get_file(table, "nothing/here.js");
  ASSERT_FALSE(missing);
  // The message repeats the path as requested, not the last key that was tried.
  EXPECT_EQ(missing.error(), "asset not found: nothing/here.js");
  // A missing default document hurts only paths that need it; a direct hit still succeeds.
  EXPECT_TRUE(get_file(table, "settings.css"));
}

// ---------------------------------------------------------------------------------------------

struct ServeCase {
  const char* name;
  std::string uri;
  // A view is enough here, because the rows point at constants that last for the whole program.
  std::string_view body;
  std::string type;
};
void PrintTo(const ServeCase& c, std::ostream* os) {
  *os << c.name;
}

class ServeTest : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeTest, AnswersWithFileTypeAndOrigin) {
  TestTable files = page_files();
  // The temporary table lives until serve() returns, and the response owns its headers and body,
  // so both can be checked afterwards.
  Response response = serve(files.table(), GetParam().uri, kOrigin);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(text_of(response.body), GetParam().body);
  // Exactly these two headers, in this order: no content security policy, nothing else.
  EXPECT_THAT(response.headers,
              ElementsAre(Pair("Access-Control-Allow-Origin", "tovina://localhost"),
                          Pair("Content-Type", GetParam().type)));
}

// Body and type are decided separately: the body by the lookup, the type by the requested path
// first. A missing logo.png is answered with the page and sniffed as HTML, while a missing
// Settings.css gets the same page as text/css. The path with ".." is just a key that names no
// entry, so it too ends at the page. Another host yields no path at all and is treated like the
// base address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeTest,
    ::testing::Values(
        ServeCase{"base_without_slash", "tovina://localhost", kIndex, "text/html"},
        ServeCase{"base_with_slash", "tovina://localhost/", kIndex, "text/html"},
        ServeCase{"index", "tovina://localhost/index.html", kIndex, "text/html"},
        ServeCase{"stylesheet", "tovina://localhost/settings.css", kCss, "text/css"},
        ServeCase{"stylesheet_with_query", "tovina://localhost/settings.css?v=2", kCss, "text/css"},
        ServeCase{"stylesheet_with_fragment", "tovina://localhost/settings.css#x", kCss,
                  "text/css"},
        ServeCase{"script", "tovina://localhost/settings.js", kJs, "text/javascript"},
        ServeCase{"script_with_encoded_dot", "tovina://localhost/settings%2Ejs", kJs,
                  "text/javascript"},
        ServeCase{"no_extension_falls_back", "tovina://localhost/settings", kIndex, "text/html"},
        ServeCase{"missing_png_sniffed_as_html", "tovina://localhost/logo.png", kIndex,
                  "text/html"},
        ServeCase{"keys_are_case_sensitive", "tovina://localhost/Settings.css", kIndex, "text/css"},
        ServeCase{"other_host", "tovina://elsewhere/settings.js", kIndex, "text/html"},
        ServeCase{"trailing_slash_on_file", "tovina://localhost/settings.js/", kJs,
                  "text/javascript"},
        ServeCase{"dot_dot_stays_inside_table", "tovina://localhost/../../etc/passwd", kIndex,
                  "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServeFallbackTest, SettingsPathPrefersHtmlThenFolderIndex) {
  TestTable with_html = page_files();
  // raw() does not compress, so the text goes through brotli() here. Both candidates are present,
  // and settings.html has to win because it is tried first.
  with_html.raw("/settings.html", brotli("<p>settings.html</p>"))
      .raw("/settings/index.html", brotli("<p>settings folder</p>"));
  EXPECT_EQ(text_of(serve(with_html.table(), "tovina://localhost/settings", kOrigin).body),
            "<p>settings.html</p>");

  TestTable with_folder = page_files();
  with_folder.raw("/settings/index.html", brotli("<p>settings folder</p>"));
  // The trailing slash is removed before the lookup, so this asks for "settings". With no
  // settings.html in this table, the third attempt finds the folder's index.
  Response folder = serve(with_folder.table(), "tovina://localhost/settings/", kOrigin);
  EXPECT_EQ(text_of(folder.body), "<p>settings folder</p>");
  EXPECT_EQ(header(folder, "Content-Type"), "text/html");
}

TEST(ServeOriginTest, EchoesTheAskingWebViewsOrigin) {
  TestTable files = page_files();
  // The origin is passed through as text, whether it is the private scheme, the word "null" or a
  // web address with a port. It has no influence on which file is served.
  for (std::string_view origin : {"tovina://localhost", "null", "http://127.0.0.1:3100"}) {
    Response found = serve(files.table(), "tovina://localhost/settings.js", origin);
    EXPECT_EQ(header(found, "Access-Control-Allow-Origin"), origin);
  }
}

TEST(ServeFailureTest, MissingDefaultDocumentGives500WithText) {
  TestTable files({{"/settings.css", std::string(kCss)}});
  AssetTable table = files.table();
  struct Case {
    std::string uri, body;
  };
  // The body shows the path after mapping, not the address: the foreign host has become
  // index.html, and app.js has lost its query.
  for (const Case& c : {Case{"tovina://localhost", "asset not found: index.html"},
                        Case{"tovina://localhost/", "asset not found: index.html"},
                        Case{"tovina://other/x", "asset not found: index.html"},
                        Case{"tovina://localhost/app.js?x", "asset not found: app.js"}}) {
    Response response = serve(table, c.uri, kOrigin);
    EXPECT_EQ(response.status, 500) << c.uri;
    // ElementsAre checks the order as well: on failure Content-Type comes first, the reverse of a
    // successful answer.
    EXPECT_THAT(response.headers,
                ElementsAre(Pair("Content-Type", "text/plain"),
                            Pair("Access-Control-Allow-Origin", "tovina://localhost")))
        << c.uri;
    EXPECT_EQ(text_of(response.body), c.body) << c.uri;
  }
  EXPECT_EQ(serve(table, "tovina://localhost/settings.css", kOrigin).status, 200);
}

// ---------------------------------------------------------------------------------------------

TEST(AssetTableTest, UndecodableEntryCountsAsMissing) {
  Bytes good = brotli(kCss);
  // Without its last two bytes the stream never reaches its end, so a decoder that returned what
  // it had so far would be caught here.
  Bytes truncated(good.begin(), good.end() - 2);
  Bytes trailing = good;
  // The stream itself is complete, and the surplus byte alone has to make the entry invalid.
  trailing.push_back(0x00);
  Bytes garbage = bytes_of("not brotli at all, just text that is not a stream");

  for (const auto& [name, stored] : std::map<std::string, Bytes>{{"truncated", truncated},
                                                                 {"trailing_bytes", trailing},
                                                                 {"garbage", garbage},
                                                                 {"empty", Bytes{}}}) {
    // A fresh table for each kind of damage, with a good default document so that the fallback has
    // something to find.
    TestTable files({{"/index.html", std::string(kIndex)}});
    files.raw("/settings.css", stored);
    AssetTable table = files.table();
    // A damaged entry looks just like an absent one. The lookup therefore goes on to /index.html,
    // and the page is sent with status 200 in place of the stylesheet.
    EXPECT_EQ(table.get("/settings.css"), std::nullopt) << name;
    Response response = serve(table, "tovina://localhost/settings.css", kOrigin);
    EXPECT_EQ(response.status, 200) << name;
    EXPECT_EQ(text_of(response.body), kIndex) << name;
  }
}

TEST(AssetTableTest, UndecodableDefaultDocumentGives500) {
  TestTable files({{"/settings.css", std::string(kCss)}});
  // Here the damaged file is the last resort itself, so no attempt is left and the answer is the
  // same 500 as for a table without it.
  files.raw("/index.html", bytes_of("\xFF\xFF\xFF\xFF"));
  Response response = serve(files.table(), "tovina://localhost/", kOrigin);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(text_of(response.body), "asset not found: index.html");
}

TEST(AssetTableTest, LookupIsExactAndFirstDuplicateWins) {
  // Two entries share a key: get() must return the first, while keys() still lists both in the
  // order they were added.
  TestTable files({{"/a.txt", "first"}, {"/a.txt", "second"}, {"/b.txt", "b"}});
  AssetTable table = files.table();
  EXPECT_EQ(table.get("/a.txt"), bytes_of("first"));
  EXPECT_EQ(table.get("a.txt"), std::nullopt);
  EXPECT_EQ(table.get("/A.txt"), std::nullopt);
  // A trailing space is part of the key, so nothing is trimmed before the comparison.
  EXPECT_EQ(table.get("/a.txt "), std::nullopt);
  EXPECT_THAT(table.keys(), ElementsAre("/a.txt", "/a.txt", "/b.txt"));
}

TEST(AssetTableTest, DecompressesLargeFilesWhole) {
  std::string big;
  // Builds a little over 3 MiB, far more than the other test files, from lines that differ from
  // one another. The loop ends near i = 205,000, where i * 7919 is about 1.6 billion and still
  // fits a 32-bit int; a much larger target would overflow it.
  for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i * 7919) + "\n";
  TestTable files({{"/big.txt", big}});
  auto got = files.table().get("/big.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), big.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text; the size
  // check before it gives a readable hint.
  EXPECT_TRUE(text_of(*got) == big);
}

// ---------------------------------------------------------------------------------------------

Bytes read_source_file(const std::string& relative) {
  // Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs. A
  // file that cannot be opened is recorded as a failure but still returns an empty result, so
  // callers go on running.
  std::ifstream in(std::string(TOVINA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedTableTest, HoldsTheFrontEndFilesByteForByte) {
  const AssetTable& table = AssetTable::embedded();
  // The list must be complete in any order, so adding or removing an embedded file means changing
  // it here and in the loop below.
  EXPECT_THAT(table.keys(),
              UnorderedElementsAre("/index.html", "/settings.css", "/settings.js", "/error.html",
                                   "/error.css", "/error.js", "/translate.js"));
  for (std::string_view file : {"index.html", "settings.css", "settings.js", "error.html",
                                "error.css", "error.js", "translate.js"}) {
    Bytes on_disk = read_source_file("www/" + std::string(file));
    // Stops before an unreadable file, read as empty, could be compared with an empty entry and
    // pass.
    ASSERT_FALSE(on_disk.empty()) << file;
    auto embedded = table.get(std::string("/").append(file));
    ASSERT_TRUE(embedded) << file;
    EXPECT_TRUE(*embedded == on_disk) << file << " differs from www/" << file;
  }
}

TEST(EmbeddedTableTest, ServesThePageItsStyleAndScript) {
  const AssetTable& table = AssetTable::embedded();
  // Derived from the page's address instead of written out, so that origin_of and serve are tested
  // together; the expected header below is a literal.
  std::string origin = origin_of(std::string(kBaseUrl) + "/index.html");
  struct Case {
    std::string uri, file, type;
  };
  // The first two rows must return the same file: the bare base address and the page's own name
  // are two ways to ask for it.
  for (const Case& c : {Case{"tovina://localhost/index.html", "index.html", "text/html"},
                        Case{"tovina://localhost/", "index.html", "text/html"},
                        Case{"tovina://localhost/settings.css", "settings.css", "text/css"},
                        Case{"tovina://localhost/settings.js", "settings.js", "text/javascript"}}) {
    Response response = serve(table, c.uri, origin);
    EXPECT_EQ(response.status, 200) << c.uri;
    EXPECT_THAT(response.headers,
                ElementsAre(Pair("Access-Control-Allow-Origin", "tovina://localhost"),
                            Pair("Content-Type", c.type)))
        << c.uri;
    EXPECT_TRUE(response.body == read_source_file("www/" + c.file)) << c.uri;
  }
}

TEST(EmbeddedTableTest, ServesConsistentlyFromManyThreads) {
  const AssetTable& table = AssetTable::embedded();
  const Bytes script = read_source_file("www/settings.js");
  const Bytes page = read_source_file("www/index.html");
  // One counter per thread, so the threads write to separate elements and need no lock; the values
  // are read after every thread has been joined.
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before these variables go out of
    // scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Neighbouring threads start on different files and then alternate, so a buffer shared
        // between calls would be likely to show up as the wrong body.
        bool even = (i + t) % 2 == 0;
        Response r =
            serve(table, even ? "tovina://localhost/settings.js" : "tovina://localhost/", kOrigin);
        if (r.status != 200 || r.body != (even ? script : page)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::Each(0));
}

// ---------------------------------------------------------------------------------------------

struct OriginCase {
  const char* name;
  std::string url;
  // The word "null" is the text used for an address without an origin of its own, such as a data
  // address; it is not an empty value.
  std::string origin;
};
void PrintTo(const OriginCase& c, std::ostream* os) {
  *os << c.name;
}

class OriginOfTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginOfTest, DerivesOrigin) {
  EXPECT_EQ(origin_of(GetParam().url), GetParam().origin);
}

// A port is dropped when it is the scheme's default, compared as a number: 443 and 0443 vanish for
// https, 80 for http, while 8443 and 3100 stay. Scheme and host become lower case, and user name
// and password are left out. A blob address takes the origin of the address inside it. The
// international host is written as two literals because a hex escape takes in every hex digit that
// follows, so the "c" of "cher" would otherwise join \xBC.
INSTANTIATE_TEST_SUITE_P(
    Cases, OriginOfTest,
    ::testing::Values(
        OriginCase{"private_scheme_page", "tovina://localhost/index.html", "tovina://localhost"},
        OriginCase{"private_scheme_base", "tovina://localhost", "tovina://localhost"},
        OriginCase{"data", "data:text/html,<p>hi</p>", "null"},
        OriginCase{"data_upper", "DATA:text/plain,x", "null"},
        OriginCase{"dev_server", "http://127.0.0.1:3100/", "http://127.0.0.1:3100"},
        OriginCase{"https_with_port", "https://Tovina.Example.COM:8443/app?x#y",
                   "https://tovina.example.com:8443"},
        OriginCase{"https_default_port", "https://tovina.example.com:443/",
                   "https://tovina.example.com"},
        OriginCase{"http_default_port", "http://example.com:80", "http://example.com"},
        OriginCase{"query_after_host", "https://example.com?q=1", "https://example.com"},
        OriginCase{"userinfo_dropped", "https://user:pw@example.com/x", "https://example.com"},
        OriginCase{"ipv6", "http://[::1]:3100/index.html", "http://[::1]:3100"},
        OriginCase{"ipv6_no_port", "http://[::1]/", "http://[::1]"},
        OriginCase{"about_blank", "about:blank", "null"},
        OriginCase{"no_scheme", "index.html", "null"},
        // As a browser reads them, unlike a reading of the text by hand:
        OriginCase{"slashes_before_host", "http:///x", "http://x"},
        OriginCase{"default_port_with_zero", "HTTPS://Ex.example:0443/", "https://ex.example"},
        OriginCase{"international_host",
                   "https://b\xC3\xBC"
                   "cher.example/",
                   "https://xn--bcher-kva.example"},
        OriginCase{"private_scheme_lookalike", "tovina://localhost.evil.example/",
                   "tovina://localhost.evil.example"},
        OriginCase{"blob_of_a_web_page", "blob:https://x.example/uuid", "https://x.example"},
        OriginCase{"file", "file:///etc/passwd", "null"}, OriginCase{"empty", "", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovina::content
