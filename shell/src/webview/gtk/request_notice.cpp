#include "webview/gtk/request_notice.h"

#include <utility>

#include "common/guard.h"
#include "webview/gtk/question_delay.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kAreaKey[] = "tovina-request-notices";
constexpr char kRefusedKey[] = "tovina-refused-counts";
constexpr char kSubjectKey[] = "tovina-request-subject";
constexpr char kActionKey[] = "tovina-request-action";
constexpr char kLabelKey[] = "tovina-request-label";
constexpr int kKept = 3;
// A page's address can be long; the bar shows its start and end.
constexpr int kShownChars = 80;

GtkWidget* area_of(WebKitWebView* view) {
  auto* area = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kAreaKey));
  return area != nullptr && gtk_widget_get_toplevel(area) != area ? area : nullptr;
}

void on_response(GtkInfoBar* bar, gint response, gpointer) {
  if (response == GTK_RESPONSE_ACCEPT) {
    auto* action =
        static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(bar), kActionKey));
    std::function<void()> open = action != nullptr ? std::exchange(*action, nullptr) : nullptr;
    gtk_widget_destroy(GTK_WIDGET(bar));
    if (open) open();
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(bar));
}

// A new bar in the area, after the older ones with the same subject, and beyond the kept
// number, are gone.
GtkWidget* add_bar(GtkWidget* area, const std::string& subject, const std::string& text,
                   GtkMessageType type) {
  GList* bars = gtk_container_get_children(GTK_CONTAINER(area));
  int kept = 0;
  for (GList* l = g_list_last(bars); l != nullptr; l = l->prev) {
    const char* s = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kSubjectKey));
    if ((s != nullptr && subject == s) || ++kept >= kKept) gtk_widget_destroy(GTK_WIDGET(l->data));
  }
  g_list_free(bars);
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  g_object_set_data_full(G_OBJECT(bar), kSubjectKey, g_strdup(subject.c_str()), g_free);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kShownChars);
  gtk_widget_set_hexpand(label, TRUE);
  g_object_set_data(G_OBJECT(bar), kLabelKey, label);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_signal_connect(bar, "response", G_CALLBACK((guarded<"a request notice", on_response>)),
                   nullptr);
  gtk_box_pack_start(GTK_BOX(area), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_widget_show(area);
  return bar;
}

std::string quoted(const std::string& text) {
  return "\u201C" + text + "\u201D";
}

struct RefusedCounts {
  unsigned windows = 0, downloads = 0;
};

RefusedCounts& counts_of(WebKitWebView* view) {
  auto* counts = static_cast<RefusedCounts*>(g_object_get_data(G_OBJECT(view), kRefusedKey));
  if (counts == nullptr) {
    counts = new RefusedCounts;
    g_object_set_data_full(G_OBJECT(view), kRefusedKey, counts,
                           [](gpointer p) { delete static_cast<RefusedCounts*>(p); });
  }
  return *counts;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) counts_of(view) = {};
}

}  // namespace

GtkWidget* request_notice_area_new(WebKitWebView* view) {
  GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The view keeps the area alive; the window destroys both together.
  g_object_set_data_full(G_OBJECT(view), kAreaKey, g_object_ref(area), g_object_unref);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"a request notice's new document", on_load_changed>)),
                   nullptr);
  return area;
}

void count_refused(WebKitWebView* view, Refused what) {
  RefusedCounts& counts = counts_of(view);
  const bool windows = what == Refused::Windows;
  const unsigned n = ++(windows ? counts.windows : counts.downloads);
  const std::string text = windows ? "This page tried to open " + std::to_string(n) +
                                         " more window" + (n == 1 ? "." : "s.")
                                   : "This page tried to download " + std::to_string(n) +
                                         " more file" + (n == 1 ? "." : "s.");
  GtkWidget* area = area_of(view);
  if (area == nullptr) return;
  // One bar per kind: the subject stays, the count in its text grows.
  const char* subject = windows ? "tovina-refused-windows" : "tovina-refused-downloads";
  GList* bars = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = bars; l != nullptr; l = l->next) {
    const char* s = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kSubjectKey));
    if (s != nullptr && std::string_view(s) == subject) {
      GtkWidget* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(l->data), kLabelKey));
      if (label != nullptr) gtk_label_set_text(GTK_LABEL(label), text.c_str());
      g_list_free(bars);
      return;
    }
  }
  g_list_free(bars);
  add_bar(area, subject, text, GTK_MESSAGE_WARNING);
}

void offer_in_bar(WebKitWebView* view, const std::string& subject, const std::string& text,
                  const char* button, std::function<void()> act) {
  GtkWidget* area = area_of(view);
  if (area == nullptr) return;
  GtkWidget* bar = add_bar(area, subject, text, GTK_MESSAGE_QUESTION);
  g_object_set_data_full(G_OBJECT(bar), kActionKey, new std::function<void()>(std::move(act)),
                         [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), button, GTK_RESPONSE_ACCEPT);
  hold_off_input(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));
}

bool shows_bar(WebKitWebView* view, const std::string& subject) {
  GtkWidget* area = area_of(view);
  if (area == nullptr) return false;
  GList* bars = gtk_container_get_children(GTK_CONTAINER(area));
  bool found = false;
  for (GList* l = bars; l != nullptr && !found; l = l->next) {
    const char* s = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kSubjectKey));
    found = s != nullptr && subject == s && gtk_widget_get_visible(GTK_WIDGET(l->data));
  }
  g_list_free(bars);
  return found;
}

void offer_to_open(WebKitWebView* view, const std::string& url, std::function<void()> open) {
  offer_in_bar(view, url, "This page wanted to open " + quoted(url) + ".", kOpenButton,
               std::move(open));
}

void tell(WebKitWebView* view, const std::string& text) {
  if (GtkWidget* area = area_of(view)) add_bar(area, text, text, GTK_MESSAGE_WARNING);
}

}  // namespace tovina::webview::gtk
