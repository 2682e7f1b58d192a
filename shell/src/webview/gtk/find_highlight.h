// The colour of the find bar's match on the page. WebKit marks the match by selecting it, and
// while the find field has the focus it paints that selection in its inactive colour, a pale
// grey hardly told from a white page (and the GTK theme does not change it). While the bar is
// open the page's selection is therefore painted in a strong highlight colour with dark text,
// which stands out on light and dark pages alike; the page's own selection colours come back
// when the bar closes.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {

class FindHighlight {
 public:
  explicit FindHighlight(WebKitWebView* view);
  ~FindHighlight();
  FindHighlight(const FindHighlight&) = delete;
  FindHighlight& operator=(const FindHighlight&) = delete;

  void show();
  void hide();

 private:
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitUserStyleSheet* sheet_ = nullptr;
  bool shown_ = false;
};

}  // namespace tovina::webview::gtk
