/* The floor for the start-up benchmark: a GTK 3 window holding one WebKitGTK web view on
 * the URL given as the only argument, at the main window's size. Nothing else.
 * For the memory benchmark, engine settings to compare come from the environment:
 * MINIMAL_CACHE_MODEL (viewer, browser, document-browser) and MINIMAL_MEMORY_LIMIT_MB (the
 * web process's memory-pressure limit). */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebContext* context_from_environment(void) {
  const char* limit = g_getenv("MINIMAL_MEMORY_LIMIT_MB");
  WebKitWebContext* context;
  if (limit != NULL) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, (guint)atoi(limit));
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
  return context;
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
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
