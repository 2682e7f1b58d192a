/*
 * Answers a request in three steps. serve reads what it needs from WebKit on the main thread, a
 * worker builds the content::Response, and a closure posted to the queue turns that into WebKit's
 * response and finishes the request. The origin comes from the view, where set_view_origin must
 * have put it before the first request. One reference to the request spans all three steps, taken
 * and dropped on the main thread.
 */
#include "webview/gtk/scheme_handler.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/guard.h"
#include "content/asset_server.h"
#include "content/scheme.h"
#include "webview/gtk/page_texts.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kOriginKey[] = "tovina-window-origin";

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code,
                       const char* text) noexcept {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  // WebKit does not take over the error passed to it, so it is freed here.
  g_error_free(error);
}

// The pages' texts in the user's language, made per request: the locale is the process's.
content::Response page_texts_response(const std::string& origin) {
  const std::string script = page_texts_script();
  return content::Response{
      200,
      {{"Access-Control-Allow-Origin", origin}, {"Content-Type", "text/javascript; charset=utf-8"}},
      std::vector<std::uint8_t>(script.begin(), script.end())};
}

}  // namespace

void set_view_origin(WebKitWebView* view, std::string_view first_page_url) {
  // The view owns this copy; a later call replaces it and frees the old one.
  g_object_set_data_full(G_OBJECT(view), kOriginKey,
                         g_strdup(content::origin_of(first_page_url).c_str()), g_free);
}

SchemeHandler::SchemeHandler(const content::AssetTable* table, Runtime& runtime,
                             std::shared_ptr<MainThreadQueue> main_queue)
    : table_(table), runtime_(runtime), main_queue_(std::move(main_queue)) {}

void SchemeHandler::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<SchemeHandler*>(self)->serve(request);
}

void SchemeHandler::on_request_failed(WebKitURISchemeRequest* request, gpointer) noexcept {
  finish_with_error(request, G_IO_ERROR_FAILED, "internal error");
}

void SchemeHandler::serve(WebKitURISchemeRequest* request) {
  // Copied to a local so that the worker's closure captures the table and not the handler.
  const content::AssetTable* table = table_;
  if (table == nullptr) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no embedded files");
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A request may come without a view, or from one with no origin set; the response then names
  // "null".
  const char* origin = view != nullptr
                           ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kOriginKey))
                           : nullptr;
  // The callback returns before the answer is ready, so this reference keeps the request alive
  // until the posted closure drops it.
  g_object_ref(request);
  // The address and origin are copied into strings here because their memory belongs to the
  // request and the view, which the worker must not touch.
  runtime_.spawn([request, table, uri = std::string(uri != nullptr ? uri : ""),
                  origin = std::string(origin != nullptr ? origin : "null"), queue = main_queue_] {
    // The path of the page texts is tested first, so an embedded file at that path would not be
    // served. The response is shared so that its body lives until the loop has copied it.
    auto response = std::make_shared<content::Response>(content::request_path(uri) == kPageTextsPath
                                                            ? page_texts_response(origin)
                                                            : content::serve(*table, uri, origin));
    // When the loop is gone the request is left unreleased: its reference may only be dropped
    // on the main thread.
    queue->post([request, response] {
      const auto& body = response->body;
      GBytes* bytes = g_bytes_new(body.data(), body.size());
      // g_bytes_new copies the body: WebKit may still read the stream after this closure and its
      // response are gone.
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      WebKitURISchemeResponse* r =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
      g_object_unref(stream);
      webkit_uri_scheme_response_set_status(r, static_cast<guint>(response->status), nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : response->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // WebKit takes the content type through a setter of its own, besides the header list.
        // Header names are compared without regard to case.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
          webkit_uri_scheme_response_set_content_type(r, value.c_str());
        }
      }
      // This call takes ownership of the headers, so they are not freed here.
      webkit_uri_scheme_response_set_http_headers(r, headers);
      webkit_uri_scheme_request_finish_with_response(request, r);
      g_object_unref(r);
      g_object_unref(request);
    });
  });
}

}  // namespace tovina::webview::gtk
