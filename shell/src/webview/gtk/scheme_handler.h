// The private scheme's requests: each is answered from the embedded files by a worker task,
// and finished on the main thread. A response names the origin of the requesting web view's
// first page, fixed when the view was made.
//
// Threads: main thread, but for the lookup of the file, which runs on the runtime's workers.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "content/asset_server.h"
#include "webview/gtk/main_thread_queue.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

// Fixes the origin the private scheme names in the view's responses: its first page's.
void set_view_origin(WebKitWebView* view, std::string_view first_page_url);

class SchemeHandler {
 public:
  // `table` (null: no embedded files, every request fails) and `runtime` must outlive the
  // handler's requests; the queue hands the answers back to the loop.
  SchemeHandler(const content::AssetTable* table, Runtime& runtime,
                std::shared_ptr<MainThreadQueue> main_queue);
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  // WebKit's callback of the scheme (`self` is the handler), and the answer to a request that
  // callback failed on.
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_request_failed(WebKitURISchemeRequest* request, gpointer self) noexcept;

 private:
  void serve(WebKitURISchemeRequest* request);

  const content::AssetTable* table_;
  Runtime& runtime_;
  std::shared_ptr<MainThreadQueue> main_queue_;
};

}  // namespace tovina::webview::gtk
