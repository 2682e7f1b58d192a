/*
 * Reads a PDF from memory with poppler and replays its pages through one cairo context onto a PDF
 * surface, whose output is appended chunk by chunk to a string. Metadata goes onto the surface
 * first; then each page is sized, drawn, given its web links and shown, in that order. The string
 * is a whole PDF only once the surface is finished, so the status is checked after that.
 */
#include "platform/pdf/compact_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "common/guard.h"

namespace tovina::pdf {
namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The pointer type picks the overload. unique_ptr skips its deleter for null, so the unref calls
// never see one.
struct Unref {
  void operator()(PopplerDocument* d) const { g_object_unref(d); }
  void operator()(PopplerPage* p) const { g_object_unref(p); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// A value inside one of cairo's quoted attribute strings.
std::string quoted(const char* text) {
  std::string out = "'";
  for (const char* p = text; *p != '\0'; ++p) {
    // An unescaped quote would end the value early and leave the rest to be read as more
    // attributes: it's becomes 'it\'s'.
    if (*p == '\'' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "'";
}

// Takes ownership of `value` and frees it even when it is skipped; a null or empty value leaves
// the field unset.
void copy_text(cairo_surface_t* surface, cairo_pdf_metadata_t field, gchar* value) {
  if (value != nullptr && *value != '\0') cairo_pdf_surface_set_metadata(surface, field, value);
  g_free(value);
}

void copy_metadata(PopplerDocument* doc, cairo_surface_t* surface) {
  copy_text(surface, CAIRO_PDF_METADATA_TITLE, poppler_document_get_title(doc));
  copy_text(surface, CAIRO_PDF_METADATA_AUTHOR, poppler_document_get_author(doc));
  copy_text(surface, CAIRO_PDF_METADATA_SUBJECT, poppler_document_get_subject(doc));
  copy_text(surface, CAIRO_PDF_METADATA_KEYWORDS, poppler_document_get_keywords(doc));
  copy_text(surface, CAIRO_PDF_METADATA_CREATOR, poppler_document_get_creator(doc));
  const time_t created = poppler_document_get_creation_date(doc);
  std::tm utc{};
  // An unset date comes back as -1 and is skipped. gmtime_r yields UTC, which the literal Z below
  // promises: 86400 gives 1970-01-02T00:00:00Z.
  if (created > 0 && gmtime_r(&created, &utc) != nullptr) {
    char iso[32];
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, iso);
  }
}

// The page's links to web addresses, where they were. Poppler's areas count from the page's
// bottom, cairo's from its top.
void copy_links(PopplerPage* page, cairo_t* cr, double height) {
  GList* mapping = poppler_page_get_link_mapping(page);
  for (GList* l = mapping; l != nullptr; l = l->next) {
    const auto* link = static_cast<PopplerLinkMapping*>(l->data);
    if (link->action == nullptr || link->action->type != POPPLER_ACTION_URI ||
        link->action->uri.uri == nullptr)
      continue;
    const PopplerRectangle& a = link->area;
    char rect[160];
    // On a page 841.89 high, an area from y1 727.89 to y2 741.89 gets top 100.000 and height
    // 14.000. The address is added outside the buffer because its length has no bound.
    std::snprintf(rect, sizeof rect, "rect=[%.3f %.3f %.3f %.3f] uri=", a.x1, height - a.y2,
                  a.x2 - a.x1, a.y2 - a.y1);
    const std::string attributes = rect + quoted(link->action->uri.uri);
    cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_LINK);
  }
  poppler_page_free_link_mapping(mapping);
}

}  // namespace

Result<std::string> compact_pdf(std::string_view pdf) {
  // The bytes stay the caller's: the document is gone before this returns.
  Owned<GBytes> bytes(g_bytes_new_static(pdf.data(), pdf.size()));
  GError* error = nullptr;
  // No password is passed, so a document that needs one to open fails here.
  Owned<PopplerDocument> doc(poppler_document_new_from_bytes(bytes.get(), nullptr, &error));
  if (!doc) {
    std::string text = error != nullptr ? error->message : "the PDF could not be read";
    g_clear_error(&error);
    return fail(text);
  }
  const int pages = poppler_document_get_n_pages(doc.get());
  if (pages <= 0) return fail("the PDF has no pages");

  // Must be declared before the surface: on an early return, destroying the surface still writes
  // its ending into this string.
  std::string out;
  Owned<cairo_surface_t> surface(cairo_pdf_surface_create_for_stream(
      guarded<"writing the compact PDF", append, CAIRO_STATUS_WRITE_ERROR>, &out, 1, 1));
  copy_metadata(doc.get(), surface.get());
  Owned<cairo_t> cr(cairo_create(surface.get()));
  for (int i = 0; i < pages; ++i) {
    Owned<PopplerPage> page(poppler_document_get_page(doc.get(), i));
    if (!page) return fail("page " + std::to_string(i + 1) + " of the PDF could not be read");
    double width = 0;
    double height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    // The size has to be set before anything is drawn on the page; it replaces the 1 by 1 given at
    // creation.
    cairo_pdf_surface_set_size(surface.get(), width, height);
    // Keeps transform or clip changes made while rendering away from the link rectangles and the
    // next page.
    cairo_save(cr.get());
    poppler_page_render_for_printing(page.get(), cr.get());
    cairo_restore(cr.get());
    copy_links(page.get(), cr.get(), height);
    cairo_show_page(cr.get());
  }
  cr.reset();
  // Writes the end of the file, so destroying the surface later adds nothing. A surface error
  // sticks, so the check below also reports a write that failed on an earlier page.
  cairo_surface_finish(surface.get());
  if (const cairo_status_t status = cairo_surface_status(surface.get());
      status != CAIRO_STATUS_SUCCESS)
    return fail(cairo_status_to_string(status));
  return out;
}

}  // namespace tovina::pdf
