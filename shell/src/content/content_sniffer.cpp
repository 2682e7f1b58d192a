/*
 * Picks a MIME type by testing the leading bytes against signatures in a fixed order, where the
 * first match wins. Markup is tried first, past any leading whitespace, then the binary formats at
 * fixed offsets. Input that matches nothing is scanned in full for control bytes, which separates
 * plain text from unknown data. The helpers check lengths themselves, so short or empty input
 * simply fails to match.
 */
#include "content/content_sniffer.h"

#include <array>
#include <cstddef>

namespace tovina::content {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool is_html_whitespace(std::uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

// Folds ASCII letters only, whatever the locale: 'a' (0x61) becomes 'A' (0x41), and bytes from
// 0x80 up pass unchanged.
std::uint8_t ascii_upper(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') ? b - 0x20 : b;
}

bool starts_with(Bytes bytes, std::size_t at, std::string_view signature) {
  // The length is compared by subtraction after at is known to be in range, so a large offset
  // cannot overflow the sum.
  if (bytes.size() < at || bytes.size() - at < signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (bytes[at + i] != static_cast<std::uint8_t>(signature[i])) return false;
  }
  return true;
}

// Only the input is folded, so the signature must already be in upper case or it can never match.
bool starts_with_nocase(Bytes bytes, std::size_t at, std::string_view upper_signature) {
  if (bytes.size() < at || bytes.size() - at < upper_signature.size()) return false;
  for (std::size_t i = 0; i < upper_signature.size(); ++i) {
    if (ascii_upper(bytes[at + i]) != static_cast<std::uint8_t>(upper_signature[i])) return false;
  }
  return true;
}

// The tags that mark HTML text, as browsers' MIME sniffing knows them; each must be followed by
// a space or ">" so "<br" does not claim "<bread>".
constexpr std::array<std::string_view, 17> kHtmlTags = {"<!DOCTYPE HTML",
                                                        "<HTML",
                                                        "<HEAD",
                                                        "<SCRIPT",
                                                        "<IFRAME",
                                                        "<H1",
                                                        "<DIV",
                                                        "<FONT",
                                                        "<TABLE",
                                                        "<A",
                                                        "<STYLE",
                                                        "<TITLE",
                                                        "<B",
                                                        "<BODY",
                                                        "<BR",
                                                        "<P",
                                                        "<!--"};

bool is_html(Bytes bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && is_html_whitespace(bytes[at])) ++at;
  for (std::string_view tag : kHtmlTags) {
    if (!starts_with_nocase(bytes, at, tag)) continue;
    std::size_t end = at + tag.size();
    // For "  <br>", at is 2: "<B" matches but is followed by "r", so the loop goes on to "<BR",
    // whose next byte is ">". A tag that ends the input does not count.
    if (end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '>')) return true;
  }
  return false;
}

bool is_xml(Bytes bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && is_html_whitespace(bytes[at])) ++at;
  // Unlike the HTML tags, this match is case-sensitive and needs no particular byte after it.
  return starts_with(bytes, at, "<?xml");
}

bool is_mp4(Bytes bytes) {
  // An ISO base media file opens with a box "ftyp" of at least 8 bytes; its brand "mp4" or
  // one of its compatible brands says MP4.
  if (bytes.size() < 12 || !starts_with(bytes, 4, "ftyp")) return false;
  // The box size is big-endian: 00 00 00 18 gives 24. Each byte is widened first so that the shift
  // by 24 is not done in int.
  std::size_t box = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                    (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
  // The whole box must be present, which keeps the brand loop inside the input.
  if (box < 12 || box % 4 != 0 || box > bytes.size()) return false;
  if (starts_with(bytes, 8, "mp4")) return true;
  // Compatible brands start at 16, after the major brand at 8 and the minor version at 12. A
  // 24-byte box is checked at 16 and 20.
  for (std::size_t at = 16; at + 3 <= box; at += 4) {
    if (starts_with(bytes, at, "mp4")) return true;
  }
  return starts_with(bytes, 8, "isom") || starts_with(bytes, 8, "iso2") ||
         starts_with(bytes, 8, "avc1");
}

bool has_binary_byte(Bytes bytes) {
  for (std::uint8_t b : bytes) {
    // Tab, line feed, form feed, carriage return and escape (0x1B) are let through, as is
    // everything from 0x20 up, so UTF-8 text passes.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(Bytes bytes) {
  using namespace std::string_view_literals;
  if (is_html(bytes)) return "text/html";
  if (is_xml(bytes)) return "text/xml";
  if (starts_with(bytes, 0, "%PDF-")) return "application/pdf";
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts_with(bytes, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped.
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBPVP")) return "image/webp";
  if (starts_with(bytes, 0, "BM") && bytes.size() >= 14) return "image/bmp";
  // The sv suffix keeps the embedded zeros. A plain literal would end at its first zero and become
  // an empty signature, which matches everything.
  if (starts_with(bytes, 0, "\x00\x00\x01\x00"sv) && bytes.size() >= 6) {
    return "image/vnd.microsoft.icon";
  }
  if (starts_with(bytes, 0, "PK\x03\x04")) return "application/zip";
  if (starts_with(bytes, 0, "\x1F\x8B\x08")) return "application/gzip";
  if (is_mp4(bytes)) return "video/mp4";
  if (starts_with(bytes, 0, "{\\rtf")) return "application/rtf";
  // Must stay last, since a PDF or RTF file made only of text bytes would pass this test too.
  if (!has_binary_byte(bytes)) return "text/plain";
  return std::nullopt;
}

}  // namespace tovina::content
