/*
 * Reads a page's print declarations, given as a JSON object of CSS texts, into a PageLayout in
 * millimetres. page_layout takes the four margins through page_length_mm, then hands "size" to
 * read_size, which splits it into words and sorts them into orientation, named paper and lengths.
 * What cannot be read is left unset, not reported.
 */
#include "browser/print_page_layout.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/text.h"

namespace tovina::webview {
namespace {

struct NamedPaper {
  std::string_view css, pwg;
  double width_mm, height_mm;
};

// The sizes CSS Paged Media names, with GTK's (PWG) names for them.
constexpr std::array kNamedPapers{
    NamedPaper{"a5", "iso_a5", 148, 210},          NamedPaper{"a4", "iso_a4", 210, 297},
    NamedPaper{"a3", "iso_a3", 297, 420},          NamedPaper{"b5", "iso_b5", 176, 250},
    NamedPaper{"b4", "iso_b4", 250, 353},          NamedPaper{"jis-b5", "jis_b5", 182, 257},
    NamedPaper{"jis-b4", "jis_b4", 257, 364},      NamedPaper{"letter", "na_letter", 215.9, 279.4},
    NamedPaper{"legal", "na_legal", 215.9, 355.6}, NamedPaper{"ledger", "na_ledger", 279.4, 431.8},
};

// Splits at white space and lowers the case, so the comparisons in read_size and named_paper can
// be exact.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) out.push_back(text::ascii_lower(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(text::ascii_lower(word));
  return out;
}

std::optional<PaperRequest> named_paper(std::string_view name) {
  for (const NamedPaper& p : kNamedPapers)
    if (p.css == name) return PaperRequest{std::string(p.pwg), p.width_mm, p.height_mm};
  return std::nullopt;
}

// "A4 landscape" gives iso_a4 at 210 by 297 with landscape set; width and height are not swapped
// here.
void read_size(std::string_view css, PageLayout& layout) {
  const std::vector<std::string> parts = words(css);
  std::vector<double> lengths;
  for (const std::string& w : parts) {
    if (w == "landscape") {
      layout.landscape = true;
    } else if (w == "portrait" || w == "auto") {
    } else if (auto paper = named_paper(w)) {
      layout.paper = std::move(paper);
    } else if (auto mm = page_length_mm(w); mm && *mm > 0) {
      // Kept aside until the loop ends, because what a length means depends on how many there are.
      lengths.push_back(*mm);
    } else {
      // One unknown word, or a length of zero, drops the whole size, including paper and
      // orientation already read. The margins are carried over, as they do not depend on it.
      layout = PageLayout{layout.margin_top_mm,  layout.margin_right_mm, layout.margin_bottom_mm,
                          layout.margin_left_mm, std::nullopt,           false};
      return;
    }
  }
  // One length is a square sheet; two are width and height.
  if (lengths.size() == 1) layout.paper = PaperRequest{"", lengths[0], lengths[0]};
  // "15cm 10cm" becomes 150 by 100, with no paper name.
  if (lengths.size() == 2) layout.paper = PaperRequest{"", lengths[0], lengths[1]};
}

}  // namespace

// Accepts a number directly followed by its unit: "10 mm" fails because the unit read would be "
// mm". Negative lengths are refused.
std::optional<double> page_length_mm(std::string_view css) {
  const std::string s = text::ascii_lower(text::trim_unicode_whitespace(css));
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || value < 0) return std::nullopt;
  // from_chars stops at the first character that is not part of the number; the rest is the unit.
  const std::string_view unit(end, s.data() + s.size());
  constexpr double kInch = 25.4;
  // CSS lets only zero go without a unit.
  if (unit.empty()) return value == 0 ? std::optional<double>(0) : std::nullopt;
  if (unit == "mm") return value;
  if (unit == "cm") return value * 10;
  // A quarter of a millimetre: 40q is 10 mm.
  if (unit == "q") return value / 4;
  if (unit == "in") return value * kInch;
  if (unit == "pt") return value * kInch / 72;
  if (unit == "pc") return value * kInch / 6;
  // CSS counts 96 px to the inch, so 96px is 25.4 mm, the same as 72pt or 6pc.
  if (unit == "px") return value * kInch / 96;
  return std::nullopt;
}

PageLayout page_layout(std::string_view declarations_json) {
  PageLayout layout;
  // With exceptions turned off, bad JSON yields a discarded value, which the object check below
  // turns into an empty layout.
  const nlohmann::json j = nlohmann::json::parse(declarations_json, nullptr, false);
  if (!j.is_object()) return layout;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Unset for a missing key, a value that is not a string, and a text such as "auto" alike.
  const auto margin = [&](const char* key) -> std::optional<double> {
    const auto v = text(key);
    return v ? page_length_mm(*v) : std::nullopt;
  };
  layout.margin_top_mm = margin("margin-top");
  layout.margin_right_mm = margin("margin-right");
  layout.margin_bottom_mm = margin("margin-bottom");
  layout.margin_left_mm = margin("margin-left");
  if (const auto size = text("size")) read_size(*size, layout);
  return layout;
}

}  // namespace tovina::webview
