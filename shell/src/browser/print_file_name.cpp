#include "browser/print_file_name.h"

#include "browser/download_names.h"
#include "common/text.h"
#include "platform/url/url.h"

namespace tovina::webview {
namespace {

constexpr std::string_view kExtension = ".pdf";
constexpr std::string_view kFallback = "page";
// After this many numbered forms are taken, the last one is offered; GTK's dialog then asks
// before it replaces anything.
constexpr unsigned kMaxNumber = 1000;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Slashes to dashes, white space runs to one space, no ".pdf" of its own.
std::string tidy(std::string_view title) {
  std::string out;
  bool space = false;
  for (char c : title) {
    if (is_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += (c == '/' || c == '\\') ? '-' : c;
  }
  if (out.size() >= kExtension.size() &&
      text::ascii_lower(std::string_view(out).substr(out.size() - kExtension.size())) == kExtension)
    out.resize(out.size() - kExtension.size());
  return out;
}

// The safe form of "<stem>.pdf", or nothing when no stem survives.
std::string named(std::string_view stem) {
  std::string name = downloads::safe_file_name(std::string(stem) + std::string(kExtension));
  if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) return {};
  return name;
}

}  // namespace

std::string print_file_name(std::string_view title, std::string_view page_url) {
  if (std::string name = named(tidy(text::trim_unicode_whitespace(title))); !name.empty())
    return name;
  if (auto url = url::parse(page_url)) {
    if (auto host = url->host(); host && !host->empty()) {
      if (std::string name = named(*host); !name.empty()) return name;
    }
  }
  return std::string(kFallback) + std::string(kExtension);
}

std::string unused_file_name(std::string_view name,
                             const std::function<bool(const std::string&)>& taken) {
  std::string candidate;
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    candidate = downloads::numbered_name(name, n);
    if (!taken(candidate)) break;
  }
  return candidate;
}

}  // namespace tovina::webview
