// The web-process extension: adds the injected script interface to the top-level frame of every
// page and carries the page's calls to the user-interface process.
//
// Runs inside WebKit's web process, on its main thread; every callback here is on that thread.
// The page is untrusted: the document URL of a call is read from the frame when the call is
// made, so a page that has started a navigation elsewhere still calls with its own URL.

#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/guard.h"
#include "content/scheme.h"
#include "webview/extension/interface_js.h"
#include "webview/extension/protocol.h"

namespace {

namespace protocol = tovina::webview::bridge_protocol;

// The plug-in scripts handed over by the UI process; fixed for the process's life.
std::vector<std::string>& plugin_scripts() {
  static std::vector<std::string> scripts;
  return scripts;
}

// What the native post function needs: the frame it was installed in and its page (weak, since
// the function object can outlive both), and the document it was installed for.
struct CallTarget {
  GWeakRef frame;
  GWeakRef page;
  std::string document_url;     // the frame's URL when this document's window was set up
  std::string document_origin;  // its origin, which no later history change can alter
  std::uintptr_t generation;    // which of the frame's documents this is
  // The last other URL the frame named at a call (after a history change) and whether it has
  // the document's origin, so a run of calls parses it once.
  std::string seen_url;
  bool seen_same_origin = false;
};

constexpr char kGenerationKey[] = "tovina-document-generation";

// Whether the frame's URL now has the document's origin; an opaque origin is no one's.
bool has_origin(const char* url, const std::string& origin) {
  return origin != "null" && tovina::content::origin_of(url) == origin;
}

// The URL of the document that is calling. The frame's URL at call time is the caller's as long
// as the caller is still the frame's document: a page that has started a navigation keeps
// calling, and once that navigation commits the frame already names the new address while the
// old document can still run for a moment. A call from a document that is no longer the frame's
// (its window was replaced, or the frame names another origin) carries its own URL instead.
std::string caller_url(CallTarget& target, WebKitFrame* frame) {
  const auto current =
      reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(frame), kGenerationKey));
  const char* now = webkit_frame_get_uri(frame);
  if (current != target.generation || now == nullptr) return target.document_url;
  // The address the document was set up with needs no parsing: its origin is the document's.
  if (target.document_url == now) return target.document_url;
  if (target.seen_url != now) {
    target.seen_url = now;
    target.seen_same_origin = has_origin(now, target.document_origin);
  }
  if (!target.seen_same_origin) return target.document_url;
  return now;
}

void free_call_target(gpointer data) {
  auto* target = static_cast<CallTarget*>(data);
  g_weak_ref_clear(&target->frame);
  g_weak_ref_clear(&target->page);
  delete target;
}

// A call waiting for the UI process's answer. Holds strong references to the promise's
// settle functions and their context.
struct PendingCall {
  JSCContext* context;
  JSCValue* resolve;
  JSCValue* reject;
};

void free_pending(PendingCall* call) noexcept {
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
  g_object_unref(call->context);
  delete call;
}

void settle(JSCValue* function, JSCValue* value) noexcept {
  JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

void reject_with_text(JSCContext* context, JSCValue* reject, const char* text) noexcept {
  JSCValue* message = jsc_value_new_string(context, text);
  settle(reject, message);
  g_object_unref(message);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (reply == nullptr) {
    reject_with_text(call->context, call->reject,
                     error != nullptr ? error->message : "failed to send message to the shell");
    g_clear_error(&error);
    free_pending(call);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::kReplyFormat))) {
    reject_with_text(call->context, call->reject, "malformed reply from the shell");
  } else {
    gboolean ok = FALSE;
    const char* json = nullptr;
    g_variant_get(params, "(b&s)", &ok, &json);
    JSCValue* value = jsc_value_new_from_json(call->context, json);
    if (value == nullptr) {
      jsc_context_clear_exception(call->context);
      reject_with_text(call->context, call->reject, "malformed reply from the shell");
    } else {
      settle(ok ? call->resolve : call->reject, value);
      g_object_unref(value);
    }
  }
  g_object_unref(reply);
  free_pending(call);
}

// A reply the extension failed to read still settles the page's promise.
void on_reply_failed(GObject*, GAsyncResult*, gpointer data) noexcept {
  auto* call = static_cast<PendingCall*>(data);
  reject_with_text(call->context, call->reject, "the shell's reply could not be read");
  free_pending(call);
}

// The native half of core.invoke(cmd, args): (cmd, payload, resolve, reject). The payload is
// an argument value or a Uint8Array (the script interface turns every byte view into one).
void on_post(JSCValue* cmd, JSCValue* payload, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* target = static_cast<CallTarget*>(data);
  JSCContext* context = jsc_value_get_context(resolve);
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  if (!jsc_value_is_string(cmd)) {
    reject_with_text(context, reject, "command name must be a string");
    return;
  }

  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&target->frame));
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&target->page));
  if (frame == nullptr || page == nullptr) {
    if (frame != nullptr) g_object_unref(frame);
    if (page != nullptr) g_object_unref(page);
    reject_with_text(context, reject, "failed to send message to the webview");
    return;
  }
  const std::string document_url = caller_url(*target, frame);
  g_object_unref(frame);

  gboolean is_bytes = jsc_value_is_typed_array(payload) &&
                      jsc_value_typed_array_get_type(payload) == JSC_TYPED_ARRAY_UINT8;
  GVariant* bytes = nullptr;
  char* json = nullptr;
  if (is_bytes) {
    gsize length = 0;
    const void* raw = jsc_value_typed_array_get_data(payload, &length);
    bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, raw, length, 1);
  } else {
    json = jsc_value_to_json(payload, 0);
    if (JSCException* e = jsc_context_get_exception(context)) {
      const std::string text = std::string("invalid args: ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(context);
      g_free(json);
      g_object_unref(page);
      reject_with_text(context, reject, text.c_str());
      return;
    }
    bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  }

  char* name = jsc_value_to_string(cmd);
  GVariant* params = g_variant_new("(ssbs@ay)", name, document_url.c_str(), is_bytes,
                                   json != nullptr ? json : "null", bytes);
  g_free(name);
  g_free(json);

  auto* call = new PendingCall{JSC_CONTEXT(g_object_ref(context)), JSC_VALUE(g_object_ref(resolve)),
                               JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::kInvokeMessage, params), nullptr,
      tovina::guarded<"a page call's reply", on_reply, on_reply_failed>, call);
  g_object_unref(page);
}

// A call that failed on its way out is rejected, not left pending.
void on_post_failed(JSCValue*, JSCValue*, JSCValue* resolve, JSCValue* reject, gpointer) noexcept {
  if (jsc_value_is_function(reject))
    reject_with_text(jsc_value_get_context(resolve), reject,
                     "failed to send message to the webview");
}

// A failing script must not leave its exception for the page's first script to trip over.
// The shell writes no log, so the exception is dropped.
void clear_exception(JSCContext* context) {
  if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
}

constexpr char kNoInterfaceKey[] = "tovina-no-interface";
constexpr char kTopFrameKey[] = "tovina-top-frame";

// A child window's page: its current document (the empty one a popup starts with) loses the
// interface, and no later one gets it.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::kNoInterfaceMessage) != 0)
    return FALSE;
  g_object_set_data(G_OBJECT(page), kNoInterfaceKey, GINT_TO_POINTER(1));
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(page), kTopFrameKey));
  if (auto* frame = ref != nullptr ? static_cast<WebKitFrame*>(g_weak_ref_get(ref)) : nullptr) {
    if (JSCContext* context = webkit_frame_get_js_context(frame)) {
      JSCValue* done = jsc_context_evaluate(context, "delete window.tovina", -1);
      if (done != nullptr) g_object_unref(done);
      clear_exception(context);
      g_object_unref(context);
    }
    g_object_unref(frame);
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received",
                   G_CALLBACK((tovina::guarded<"a message to the page", on_page_message>)),
                   nullptr);
}

void remember_top_frame(WebKitWebPage* page, WebKitFrame* frame) {
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(page), kTopFrameKey));
  if (ref == nullptr) {
    ref = new GWeakRef;
    g_weak_ref_init(ref, nullptr);
    g_object_set_data_full(G_OBJECT(page), kTopFrameKey, ref, [](gpointer p) {
      g_weak_ref_clear(static_cast<GWeakRef*>(p));
      delete static_cast<GWeakRef*>(p);
    });
  }
  g_weak_ref_set(ref, frame);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  // Frames inside the page get nothing: a remote iframe must not find the bridge. Nor do the
  // pages of child windows: remote pages in windows the permissions know nothing of.
  if (!webkit_frame_is_main_frame(frame)) return;
  if (g_object_get_data(G_OBJECT(page), kNoInterfaceKey) != nullptr) return;
  // A new document: calls of the one before are no longer the frame's.
  const auto generation =
      reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(frame), kGenerationKey)) + 1;
  g_object_set_data(G_OBJECT(frame), kGenerationKey, reinterpret_cast<gpointer>(generation));
  // The empty document a page starts with gets nothing either. It is what window.open hands
  // its opener at once, before the shell has said that the new page is a child window; and
  // no call from it could pass the permission check, so the shell's own pages lose nothing.
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr || *uri == '\0' || g_strcmp0(uri, "about:blank") == 0) return;
  remember_top_frame(page, frame);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;

  auto* target = new CallTarget{};
  g_weak_ref_init(&target->frame, frame);
  g_weak_ref_init(&target->page, page);
  target->document_url = uri;
  target->document_origin = tovina::content::origin_of(target->document_url);
  target->generation = generation;
  JSCValue* post = jsc_value_new_function(
      context, nullptr, G_CALLBACK((tovina::guarded<"a page call", on_post, on_post_failed>)),
      target, free_call_target, G_TYPE_NONE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
      JSC_TYPE_VALUE);
  JSCValue* install = jsc_context_evaluate_with_source_uri(context, kInterfaceJs, -1,
                                                           "tovina://localhost/__interface.js", 1);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, post, G_TYPE_NONE);
    if (done != nullptr) g_object_unref(done);
  }
  clear_exception(context);
  if (install != nullptr) g_object_unref(install);
  g_object_unref(post);

  for (const std::string& script : plugin_scripts()) {
    JSCValue* r = jsc_context_evaluate_with_source_uri(context, script.c_str(),
                                                       static_cast<gssize>(script.size()),
                                                       "tovina://localhost/__plugin.js", 1);
    clear_exception(context);
    if (r != nullptr) g_object_unref(r);
  }
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE(protocol::kInitFormat))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, data);
    const char* script = nullptr;
    while (g_variant_iter_next(&iter, "&s", &script)) plugin_scripts().emplace_back(script);
  }
  g_signal_connect(extension, "page-created",
                   G_CALLBACK((tovina::guarded<"a new page", on_page_created>)), nullptr);
  g_signal_connect(
      webkit_script_world_get_default(), "window-object-cleared",
      G_CALLBACK((tovina::guarded<"installing the page interface", on_window_object_cleared>)),
      nullptr);
}
