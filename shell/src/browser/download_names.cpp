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

bool is_dropped(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||  // C0, DEL, C1
         (cp >= 0x200E && cp <= 0x200F) ||           // directional marks
         (cp >= 0x202A && cp <= 0x202E) ||           // embeddings and overrides
         (cp >= 0x2066 && cp <= 0x2069) ||           // isolates
         cp == 0xFEFF;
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

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const auto [stem, extension] = split_extension(name);
  return fit(stem, " (" + std::to_string(n) + ")", extension);
}

std::filesystem::path download_folder(std::string_view desktop_download_dir,
                                      const std::filesystem::path& home) {
  const auto normal = [](const std::filesystem::path& p) {
    std::filesystem::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
    return n;
  };
  const std::filesystem::path desktop(desktop_download_dir);
  if (!desktop.empty() && desktop.is_absolute() && normal(desktop) != normal(home)) {
    return normal(desktop);
  }
  return normal(home) / "Downloads";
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
