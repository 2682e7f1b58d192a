/* The bare window's idle collection, web-process side: on the UI process's "collect" message,
 * collects the page's JavaScript objects. MINIMAL_GC_MODE=full makes it a synchronous full
 * collection (JavaScriptCore's debugging entry point, found at run time): the most an idle
 * collection could give, beside the public JSGarbageCollect, which only asks for one soon. */
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <string.h>
#include <webkit2/webkit-web-extension.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

static gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
  (void)data;
  if (strcmp(webkit_user_message_get_name(message), "collect") != 0) return FALSE;
  JSGlobalContextRef context =
      webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  const char* mode = g_getenv("MINIMAL_GC_MODE");
  void (*full)(JSContextRef) = NULL;
  if (mode != NULL && strcmp(mode, "full") == 0)
    full = (void (*)(JSContextRef))dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
  if (full != NULL)
    full(context);
  else
    JSGarbageCollect(context);
  return TRUE;
}

G_GNUC_END_IGNORE_DEPRECATIONS

static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
  (void)extension;
  (void)data;
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
