#include "webview/gtk/find_highlight.h"

namespace tovina::webview::gtk {
namespace {

// GNOME's palette yellow under black text: far from white and from dark backgrounds, and the
// text on it keeps a contrast above 12:1. Important, so a page's own pale selection colour
// cannot hide the match.
constexpr const char* kStyle =
    "::selection { background-color: #f6d32d !important; color: #000000 !important; }";

}  // namespace

FindHighlight::FindHighlight(WebKitWebView* view)
    : content_(GObjectPtr<WebKitUserContentManager>::retain(
          webkit_web_view_get_user_content_manager(view))),
      sheet_(webkit_user_style_sheet_new(kStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr)) {}

FindHighlight::~FindHighlight() {
  hide();
  webkit_user_style_sheet_unref(sheet_);
}

void FindHighlight::show() {
  if (shown_ || !content_) return;
  webkit_user_content_manager_add_style_sheet(content_.get(), sheet_);
  shown_ = true;
}

void FindHighlight::hide() {
  if (!shown_) return;
  webkit_user_content_manager_remove_style_sheet(content_.get(), sheet_);
  shown_ = false;
}

}  // namespace tovina::webview::gtk
