/*
 * Turns a request address into a response with status, headers and body, using files looked up in
 * an asset table. serve runs the steps in order: request_path reduces the address to a decoded
 * path, get_file tries a chain of keys for it, and mime_type names the type from the path and the
 * bytes found. An unknown path normally ends at the index page with status 200; a 500 is sent when
 * the index lookup misses too. No state is kept between calls.
 */
#include "content/asset_server.h"

#include <array>
#include <optional>

#include "content/content_sniffer.h"
#include "content/scheme.h"

namespace tovina::content {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Returns -1 for a character that is no hex digit, so callers must test the sign before combining
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" followed by two hex digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the "%" is at 1 and 1 + 2 is not below 3, so
    // it is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits, and the loop steps past the "%". Output is not scanned again, so
        // "%2541" gives "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Replaces each maximal ill-formed subsequence with one U+FFFD, as the Unicode Standard
// recommends, so the path never carries invalid UTF-8 further.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(in[i++]);
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // The first continuation byte is narrowed after E0 and F0 to refuse overlong forms, after ED
      // to refuse surrogates, and after F4 to refuse values above U+10FFFF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each gets a mark of its own.
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken <= need && i + taken < in.size()) {
      auto c = static_cast<unsigned char>(in[i + taken]);
      unsigned char min = taken == 1 ? lo : 0x80;
      unsigned char max = taken == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
      ++taken;
    }
    if (taken == need + 1) {
      out.append(in.substr(i, taken));
    } else {
      out += kReplacement;
    }
    // Leaves the byte that broke the sequence for the next round: E2 80 7A stops with taken at 2,
    // gives one mark, and then "z" is copied. Since taken is at least 1, the loop always advances.
    i += taken;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Decided by the extension alone, before the bytes are looked at.
constexpr std::array<ExtensionType, 12> kByExtension = {{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

// Used only when the sniffer names nothing better than plain text.
constexpr std::array<ExtensionType, 4> kFallbackByExtension = {{
    {"ico", "image/vnd.microsoft.icon"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"bin", "application/octet-stream"},
}};

template <std::size_t N>
std::optional<std::string_view> find_type(const std::array<ExtensionType, N>& table,
                                          std::string_view extension) {
  for (const ExtensionType& row : table) {
    if (row.extension == extension) return row.type;
  }
  return std::nullopt;
}

// Adds the leading "/" when it is absent, so "a.css" and "/a.css" reach the same key.
std::optional<std::vector<std::uint8_t>> lookup(const AssetTable& table, std::string_view text) {
  if (text.starts_with('/')) return table.get(text);
  return table.get(std::string("/").append(text));
}

}  // namespace

std::string request_path(std::string_view uri) {
  // Cut before decoding, so an encoded "%3F" stays part of the path. With neither mark present,
  // find_first_of returns npos and substr keeps the whole address.
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path;
  if (uri.starts_with(kBaseUrl)) path = uri.substr(kBaseUrl.size());
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  // Tested before the leading "/" goes: a path of "//" loses one slash at the end and one here,
  // and the result is an empty string, not "index.html".
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

tovina::Result<std::pair<std::vector<std::uint8_t>, std::string>> get_file(const AssetTable& table,
                                                                           std::string_view path) {
  std::string text(path);
  std::optional<std::vector<std::uint8_t>> bytes = lookup(table, text);
  if (!bytes) bytes = lookup(table, text + ".html");
  if (!bytes) bytes = lookup(table, text + "/index.html");
  if (!bytes) bytes = lookup(table, "index.html");
  if (!bytes) return tovina::fail("asset not found: " + text);
  // Uses the requested path, not the key that matched: a missing "x.css" answered by the index
  // page is still typed text/css.
  std::string type = mime_type(path, *bytes);
  return std::pair{std::move(*bytes), std::move(type)};
}

std::string mime_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  std::size_t dot = path.rfind('.');
  // Without a dot the whole path is the extension, and a dot in a folder counts too: "v1.2/readme"
  // gives "2/readme", which matches no row.
  std::string extension = ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  if (auto type = find_type(kByExtension, extension)) return std::string(*type);
  // A "text/plain" result is treated like no result, so the extension fallbacks below still get
  // their turn.
  if (auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain") {
    return std::string(*sniffed);
  }
  if (auto type = find_type(kFallbackByExtension, extension)) return std::string(*type);
  return "text/html";
}

Response serve(const AssetTable& table, std::string_view uri, std::string_view window_origin) {
  std::string path = request_path(uri);
  auto file = get_file(table, path);
  if (!file) {
    const std::string& message = file.error();
    return Response{500,
                    {{"Content-Type", "text/plain"},
                     {"Access-Control-Allow-Origin", std::string(window_origin)}},
                    std::vector<std::uint8_t>(message.begin(), message.end())};
  }
  return Response{200,
                  {{"Access-Control-Allow-Origin", std::string(window_origin)},
                   {"Content-Type", std::move(file->second)}},
                  std::move(file->first)};
}

}  // namespace tovina::content
