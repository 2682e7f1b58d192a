#include "webview/gtk/page_texts.h"

#include <nlohmann/json.hpp>

#include "platform/i18n/i18n.h"

namespace tovina::webview::gtk {
namespace {

// Every text of the pages in www/, found there at build time (po/page_texts.py).
constexpr const char* kPageTexts[] = {
#include "page_texts.inc"
};

}  // namespace

std::string page_texts_script() {
  nlohmann::json texts = nlohmann::json::object();
  for (const char* english : kPageTexts) {
    const char* shown = i18n::translate(english);
    if (shown != english) texts[english] = shown;
  }
  // Written as JSON in a script: "</script>" or a line separator cannot end or break it.
  return "window.tovinaTexts = " + texts.dump(-1, ' ', true) + ";\n";
}

}  // namespace tovina::webview::gtk
