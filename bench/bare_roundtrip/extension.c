/* The floor for the bridge benchmark, web-process side: window.bare.call(text) returns a
 * promise settled by the UI process's reply to one webkit_web_page_send_message_to_view. */
#include <webkit2/webkit-web-extension.h>

/* The two functions that settle one page promise. send_call fills it with a reference to each, and
   on_reply drops both references and frees the struct. */
typedef struct {
  JSCValue* resolve;
  JSCValue* reject;
} Pending;

/* Runs when the send started by send_call completes, and settles the promise exactly once: a reply
   resolves it with the reply's string, a failed send rejects it with the error's message. */
static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  Pending* pending = data;
  GError* error = NULL;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (reply != NULL) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    /* The string belongs to the reply's parameters, so the reply is released only after resolve
       has been called with it. */
    const char* text = parameters ? g_variant_get_string(parameters, NULL) : "";
    JSCValue* r = jsc_value_function_call(pending->resolve, G_TYPE_STRING, text, G_TYPE_NONE);
    g_clear_object(&r);
    g_object_unref(reply);
  } else {
    JSCValue* r = jsc_value_function_call(pending->reject, G_TYPE_STRING,
                                          error ? error->message : "failed", G_TYPE_NONE);
    g_clear_object(&r);
    g_clear_error(&error);
  }
  g_object_unref(pending->resolve);
  g_object_unref(pending->reject);
  g_free(pending);
}

static void send_call(GPtrArray* args, gpointer data) {
  WebKitWebPage* page = data;
  /* The script wrapper passes the text, resolve and reject; with any other count nothing is sent. */
  if (args->len != 3) return;
  char* text = jsc_value_to_string(g_ptr_array_index(args, 0));
  Pending* pending = g_new0(Pending, 1);
  /* The promise settles after this callback has returned, so both functions need references of
     their own. */
  pending->resolve = g_object_ref(g_ptr_array_index(args, 1));
  pending->reject = g_object_ref(g_ptr_array_index(args, 2));
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new("bare.call", g_variant_new_string(text)), NULL, on_reply,
      pending);
  /* g_variant_new_string made its own copy, so the text can go before the reply arrives. */
  g_free(text);
}

static void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                     WebKitFrame* frame, gpointer data) {
  (void)data;
  /* Subframes get no window.bare. */
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* send = jsc_value_new_function_variadic(js, "__bareSend", G_CALLBACK(send_call), page,
                                                   NULL, G_TYPE_NONE);
  jsc_context_set_value(js, "__bareSend", send);
  /* The arrow function looks up __bareSend by name on each call, so the global has to stay in
     place. */
  JSCValue* r = jsc_context_evaluate(
      js,
      "window.bare = Object.freeze({ call: (text) => new Promise((resolve, reject) => "
      "__bareSend(String(text), resolve, reject)) });",
      -1);
  g_clear_object(&r);
  g_object_unref(send);
  g_object_unref(js);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  (void)extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), NULL);
}
