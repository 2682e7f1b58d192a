/*
 * Builds a small PDF directly with cairo, passes it through compact_pdf and reads both versions
 * back with poppler to compare them. The comparison covers page count, text, page sizes, links and
 * title, with some fixed expectations so that two equally empty results cannot pass. A second test
 * feeds in input that is not a complete document and expects a failure with a message.
 */
#include "platform/pdf/compact_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <poppler.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tovina::pdf {
namespace {

// Width and height in points, 72 to the inch: 297 mm is 841.89. The two heights differ, so a page
// left at the previous page's size is noticed.
constexpr double kA4[] = {595.28, 841.89};
constexpr double kA5Landscape[] = {595.28, 419.53};

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Two pages of different sizes, text on each and a link on the first.
std::string two_page_document() {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, kA4[0], kA4[1]);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Invoice 9");
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  cairo_move_to(cr, 51, 80);
  cairo_show_text(cr, "Invoice 9 for Example Ltd");
  // Left 51, top 100, width 80, height 14, measured from the top of the page; poppler will report
  // the upper edge as 841.89 - 100 = 741.89.
  cairo_tag_begin(cr, CAIRO_TAG_LINK, "rect=[51 100 80 14] uri='https://pay.example/9?a=1'");
  cairo_tag_end(cr, CAIRO_TAG_LINK);
  cairo_show_page(cr);
  // Comes after cairo_show_page because it sizes the page about to be drawn; the font chosen above
  // carries over.
  cairo_pdf_surface_set_size(surface, kA5Landscape[0], kA5Landscape[1]);
  cairo_move_to(cr, 51, 80);
  cairo_show_text(cr, "Total due 12.00");
  cairo_show_page(cr);
  cairo_destroy(cr);
  // With the context gone this drops the last reference, which finishes the PDF; `out` is
  // incomplete until then.
  cairo_surface_destroy(surface);
  return out;
}

struct Document {
  explicit Document(const std::string& bytes) {
    // Copies the bytes, so the document does not depend on the caller's string, and the local
    // reference can be dropped once poppler holds its own.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
  }
  ~Document() {
    if (doc != nullptr) g_object_unref(doc);
  }
  std::string text(int page) const {
    PopplerPage* p = poppler_document_get_page(doc, page);
    gchar* t = poppler_page_get_text(p);
    std::string out = t != nullptr ? t : "";
    g_free(t);
    g_object_unref(p);
    return out;
  }
  std::pair<double, double> size(int page) const {
    PopplerPage* p = poppler_document_get_page(doc, page);
    double w = 0, h = 0;
    poppler_page_get_size(p, &w, &h);
    g_object_unref(p);
    return {w, h};
  }
  // One string per web link: address, left edge, upper edge and width, in poppler's bottom-up
  // coordinates. The link made above ends in " 51,742 80"; rounding to whole points hides tiny
  // differences from rewriting.
  std::vector<std::string> links(int page) const {
    PopplerPage* p = poppler_document_get_page(doc, page);
    std::vector<std::string> out;
    GList* mapping = poppler_page_get_link_mapping(p);
    for (GList* l = mapping; l != nullptr; l = l->next) {
      const auto* m = static_cast<PopplerLinkMapping*>(l->data);
      if (m->action->type != POPPLER_ACTION_URI) continue;
      char area[96];
      std::snprintf(area, sizeof area, " %.0f,%.0f %.0f", m->area.x1, m->area.y2,
                    m->area.x2 - m->area.x1);
      out.push_back(m->action->uri.uri + std::string(area));
    }
    poppler_page_free_link_mapping(mapping);
    g_object_unref(p);
    return out;
  }
  PopplerDocument* doc = nullptr;
};

TEST(CompactPdf, KeepsPagesTextLinksAndTitle) {
  const std::string original = two_page_document();
  const auto compact = compact_pdf(original);
  ASSERT_TRUE(compact) << compact.error();
  const Document before(original);
  const Document after(*compact);
  // Stops the test here if the result is unreadable, since the accessors below use `doc` without a
  // null check.
  ASSERT_NE(after.doc, nullptr);
  ASSERT_EQ(poppler_document_get_n_pages(after.doc), 2);
  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(after.text(page), before.text(page));
    EXPECT_NEAR(after.size(page).first, before.size(page).first, 0.01);
    EXPECT_NEAR(after.size(page).second, before.size(page).second, 0.01);
    EXPECT_EQ(after.links(page), before.links(page));
  }
  // Equality alone would also hold if both versions had lost the link.
  EXPECT_EQ(after.links(0).size(), 1u);
  EXPECT_NE(after.text(1).find("Total due 12.00"), std::string::npos);
  gchar* title = poppler_document_get_title(after.doc);
  EXPECT_STREQ(title, "Invoice 9");
  g_free(title);
}

TEST(CompactPdf, RefusesWhatIsNoDocument) {
  const std::string whole = two_page_document();
  for (const std::string& bad :
       {std::string(), std::string("%PDF-1.5\nnot really"), whole.substr(0, whole.size() / 3)}) {
    SCOPED_TRACE(bad.size());
    const auto compact = compact_pdf(bad);
    EXPECT_FALSE(compact);
    // EXPECT lets the remaining inputs run after a failure, so error() is read only when there is
    // one.
    if (!compact) {
      EXPECT_FALSE(compact.error().empty());
    }
  }
}

}  // namespace
}  // namespace tovina::pdf
