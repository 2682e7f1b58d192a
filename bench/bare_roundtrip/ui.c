/* The floor for the bridge benchmark, UI side: one web view whose web extension (built
 * beside this program) sends one message per page call; each is answered with one reply
 * carrying JSON null, the answer get_server_url gives when nothing is configured.
 * Usage: bare_roundtrip URL EXTENSION_DIR */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  (void)view;
  (void)data;
  if (g_strcmp0(webkit_user_message_get_name(message), "bare.call") != 0) return FALSE;
  webkit_user_message_send_reply(
      message, webkit_user_message_new("bare.reply", g_variant_new_string("null")));
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: %s URL EXTENSION_DIR\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_web_extensions_directory(context, argv[2]);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_title(GTK_WINDOW(window), "bare round trip");
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
