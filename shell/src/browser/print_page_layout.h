// What a page's own `@page` rule asks of the printed sheet: its margins, its paper size and its
// orientation, read from the declarations the page's style sheets hold.
//
// Threads: pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovina::webview {

struct PaperRequest {
  std::string name;  // the PWG name for a named size ("iso_a4"), empty for a custom size
  double width_mm = 0;
  double height_mm = 0;
};

struct PageLayout {
  std::optional<double> margin_top_mm, margin_right_mm, margin_bottom_mm, margin_left_mm;
  std::optional<PaperRequest> paper;
  bool landscape = false;
};

// The length a CSS `@page` declaration gives ("18mm", "0.5in", "0"), in millimetres; none for
// what a sheet has no meaning for (percentages, "auto", negative or malformed values).
std::optional<double> page_length_mm(std::string_view css);

// The layout from a JSON object of `@page` declarations as the page's CSSOM gives them:
// {"size": "A4 landscape", "margin-top": "18mm", ...}. What is missing or not understood is
// left to the print dialog's defaults.
PageLayout page_layout(std::string_view declarations_json);

}  // namespace tovina::webview
