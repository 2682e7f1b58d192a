/* The floor for the start-up benchmark: a GTK 3 window holding one WebKitGTK web view on the
 * URL given as the only argument, at the main window's size. Nothing else.
 * For the memory benchmark, engine settings to compare come from the environment:
 * MINIMAL_CACHE_MODEL (viewer, browser, document-browser); MINIMAL_MEMORY_LIMIT_MB, with
 * MINIMAL_MEMORY_CONSERVATIVE and MINIMAL_MEMORY_STRICT (fractions of the limit) and
 * MINIMAL_MEMORY_POLL_S (the web process's memory-pressure settings); MINIMAL_NETWORK_LIMIT_MB
 * (the network process's); MINIMAL_PAGE_CACHE=0 (no back/forward cache); MINIMAL_IDLE_GC_S
 * (collect the page's JavaScript objects that many seconds after the last load, through the
 * extension in MINIMAL_GC_EXTENSION_DIR). */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitMemoryPressureSettings* pressure_from_environment(const char* limit_name) {
  const char* limit = g_getenv(limit_name);
  if (limit == NULL) return NULL;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, (guint)atoi(limit));
  const char* conservative = g_getenv("MINIMAL_MEMORY_CONSERVATIVE");
  const char* strict = g_getenv("MINIMAL_MEMORY_STRICT");
  const char* poll = g_getenv("MINIMAL_MEMORY_POLL_S");
  if (strict != NULL) webkit_memory_pressure_settings_set_strict_threshold(settings, atof(strict));
  if (conservative != NULL)
    webkit_memory_pressure_settings_set_conservative_threshold(settings, atof(conservative));
  if (poll != NULL) webkit_memory_pressure_settings_set_poll_interval(settings, atof(poll));
  return settings;
}

static WebKitWebContext* context_from_environment(void) {
  WebKitMemoryPressureSettings* network = pressure_from_environment("MINIMAL_NETWORK_LIMIT_MB");
  if (network != NULL) {
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);
  }
  WebKitMemoryPressureSettings* settings = pressure_from_environment("MINIMAL_MEMORY_LIMIT_MB");
  WebKitWebContext* context;
  if (settings != NULL) {
    context = g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, NULL);
    webkit_memory_pressure_settings_free(settings);
  } else {
    context = webkit_web_context_new();
  }
  const char* model = g_getenv("MINIMAL_CACHE_MODEL");
  if (model != NULL && strcmp(model, "viewer") == 0)
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (model != NULL && strcmp(model, "document-browser") == 0)
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  const char* extension = g_getenv("MINIMAL_GC_EXTENSION_DIR");
  if (extension != NULL) webkit_web_context_set_web_extensions_directory(context, extension);
  return context;
}

static guint idle_gc_source;

static gboolean collect(gpointer view) {
  idle_gc_source = 0;
  webkit_web_view_send_message_to_page(WEBKIT_WEB_VIEW(view),
                                       webkit_user_message_new("collect", NULL), NULL, NULL, NULL);
  return G_SOURCE_REMOVE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer seconds) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (idle_gc_source != 0) g_source_remove(idle_gc_source);
  idle_gc_source = g_timeout_add_seconds(GPOINTER_TO_UINT(seconds), collect, view);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_title(GTK_WINDOW(window), "minimal webview");
  GtkWidget* view = webkit_web_view_new_with_context(context_from_environment());
  const char* page_cache = g_getenv("MINIMAL_PAGE_CACHE");
  if (page_cache != NULL && strcmp(page_cache, "0") == 0)
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                          FALSE);
  const char* idle_gc = g_getenv("MINIMAL_IDLE_GC_S");
  if (idle_gc != NULL)
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed),
                     GUINT_TO_POINTER((guint)atoi(idle_gc)));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
