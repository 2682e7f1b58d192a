#include "browser/download_names.h"

#include <array>
#include <cstdio>
#include <optional>

namespace tovina::webview::downloads {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tovina-download-";
constexpr std::string_view kTemporarySuffix = ".part";
// Longer tails are not extensions worth keeping whole ("name.with a long sentence").
constexpr std::size_t kMaxExtensionBytes = 20;

// Decodes one UTF-8 sequence at text[i]; nothing for an invalid or overlong one.
std::optional<char32_t> decode(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  char32_t cp = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    length = 1;
    return std::nullopt;
  }
  if (i + length > text.size()) {
    length = 1;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      length = 1;
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr std::array<char32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    length = 1;
    return std::nullopt;
  }
  return cp;
}

struct Range {
  char32_t first, last;
};

// What shows as nothing, or moves what follows, in a name: controls, Unicode's
// default-ignorable code points and format characters (zero-width characters, directional
// marks and overrides, soft hyphen, variation selectors, tags, the Hangul fillers, ...), line
// and paragraph separators, and the blank braille pattern, which renders as a space but is none.
constexpr Range kDropped[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
    {0x2800, 0x2800},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Unicode's white space that is not dropped above; any run of it becomes one space, so no
// run of blanks can push the real extension out of sight.
constexpr Range kSpaces[] = {
    {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t cp) {
  for (const Range& r : ranges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

bool is_dropped(char32_t cp) {
  return in(kDropped, cp);
}

bool is_trimmed(char c) {
  return c == '.' || c == ' ' || c == '\t';
}

// Cuts text to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Splits "report.csv" into "report" and ".csv"; a name whose only dot leads has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  // Compressed tar archives keep both parts together: "archive (1).tar.gz".
  if (std::size_t tar = name.rfind(".tar.", dot);
      tar != std::string_view::npos && tar > 0 && tar + 4 == dot) {
    dot = tar;
  }
  if (name.size() - dot > kMaxExtensionBytes) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string fit(std::string_view stem, std::string_view middle, std::string_view extension) {
  const std::size_t room = kMaxNameBytes > middle.size() + extension.size()
                               ? kMaxNameBytes - middle.size() - extension.size()
                               : 0;
  std::string out(cut(stem, room));
  out += middle;
  out += extension;
  return out;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  if (std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string clean;
  for (std::size_t i = 0; i < suggested.size();) {
    std::size_t length = 1;
    const auto cp = decode(suggested, i, length);
    if (!cp) {
      clean += '_';
    } else if (in(kSpaces, *cp)) {
      if (clean.empty() || clean.back() != ' ') clean += ' ';
    } else if (!is_dropped(*cp)) {
      clean.append(suggested.substr(i, length));
    }
    i += length;
  }
  std::string_view name = clean;
  while (!name.empty() && is_trimmed(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_trimmed(name.back())) name.remove_suffix(1);
  if (name.empty()) return std::string(kFallbackName);
  if (name.size() <= kMaxNameBytes) return std::string(name);
  const auto [stem, extension] = split_extension(name);
  return fit(stem, {}, extension);
}

std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const auto [stem, extension] = split_extension(name);
  return fit(stem, " (" + std::to_string(n) + ")", extension);
}

std::string temporary_name(std::uint64_t random) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
  return std::string(kTemporaryPrefix) + hex + std::string(kTemporarySuffix);
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + 16 + kTemporarySuffix.size()) return false;
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  for (char c : name.substr(kTemporaryPrefix.size(), 16)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tovina::webview::downloads
