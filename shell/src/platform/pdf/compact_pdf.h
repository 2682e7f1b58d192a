// A PDF written again with only the glyphs its text uses.
//
// WebKit's PDF writer embeds each font it uses whole (a few hundred KiB a face), so a one-page
// invoice weighs megabytes. Drawing each page again through cairo's PDF writer, which embeds
// subsets of the fonts, keeps the text as text (it still reads back and can be selected), the
// page sizes, the document's title and the links to web addresses.
//
// Threads: any; the work is all in memory and takes a moment per page, so callers on the main
// thread hand it to a worker.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tovina::pdf {

// The document `pdf` drawn again page by page. Fails with poppler's or cairo's text when the
// document cannot be read (damaged, encrypted) or written; the caller then keeps the original.
Result<std::string> compact_pdf(std::string_view pdf);

}  // namespace tovina::pdf
