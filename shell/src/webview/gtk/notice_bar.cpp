/*
 * Builds the info bars of a window's strips and takes them away again. What is known about a strip
 * or a bar sits on the GTK objects themselves: the view holds its areas under their keys, and a
 * bar carries its subject and settled mark as object data. A new bar first makes room among the
 * older ones and starts unsettled, so the caller marks it afterwards and it counts from the next
 * new bar on.
 */
#include "webview/gtk/notice_bar.h"

#include <string>

#include "common/guard.h"
#include "platform/i18n/i18n.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kSubjectKey[] = "tovina-notice-subject";
constexpr char kSettledKey[] = "tovina-notice-settled";

// Gives back the reference dismiss_notice took, which keeps the pointer valid even if the bar was
// destroyed before the loop got here.
gboolean destroy_now(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
  return G_SOURCE_REMOVE;
}

// The view points into the string stored on the bar, so it must not outlive the bar; empty means
// no subject.
std::string_view subject_of(GtkWidget* bar) {
  const char* s = static_cast<const char*>(g_object_get_data(G_OBJECT(bar), kSubjectKey));
  return s != nullptr ? std::string_view(s) : std::string_view();
}

// Before a new bar: the one of the same subject goes, and the settled ones beyond the kept.
void make_room(GtkWidget* area, std::string_view subject) {
  GList* bars = gtk_container_get_children(GTK_CONTAINER(area));
  int settled = 0;
  // From the newest back, so that the count spares the latest. With kKeptNotices at 3 and settled
  // bars a, b, c, c counts 1, b 2 and a 3: a goes, leaving two and a place for the new bar.
  for (GList* l = g_list_last(bars); l != nullptr; l = l->prev) {
    auto* bar = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(bar)) continue;  // on its way out
    // A bar about the same subject is replaced; settled ones beyond the few kept go.
    const bool replaced = !subject.empty() && subject_of(bar) == subject;
    // A replaced bar is not counted, or it would push out an older settled one although its own
    // place falls free.
    const bool settled_one = !replaced && g_object_get_data(G_OBJECT(bar), kSettledKey) != nullptr;
    if (settled_one) ++settled;
    if (replaced || (settled_one && settled >= kKeptNotices)) gtk_widget_destroy(bar);
  }
  g_list_free(bars);
}

// GTK's close button of an info bar: the one button of the bar outside its content and action
// areas, which hold the bar's own widgets and response buttons.
struct CloseSearch {
  GtkWidget* skip[2];
  GtkWidget* found;
};

// The close button is an internal child, which gtk_container_forall reaches and
// gtk_container_foreach would not. The walk cannot be stopped, so once a button is found the
// remaining calls return at once.
void find_close_button(GtkWidget* widget, gpointer data) {
  auto* search = static_cast<CloseSearch*>(data);
  if (search->found != nullptr || widget == search->skip[0] || widget == search->skip[1]) return;
  if (GTK_IS_BUTTON(widget)) {
    search->found = widget;
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), find_close_button, data);
  }
}

}  // namespace

GtkWidget* notice_area_new(WebKitWebView* view, const char* key) {
  GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The box stays floating for the container that packs it; the view's own reference keeps the
  // pointer valid after the window lets go of it.
  g_object_set_data_full(G_OBJECT(view), key, g_object_ref(area), g_object_unref);
  return area;
}

GtkWidget* notice_area_of(WebKitWebView* view, const char* key) {
  auto* area = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), key));
  // A widget without a parent is its own toplevel, so an area not yet packed, or already taken
  // out, gives null.
  return area != nullptr && gtk_widget_get_toplevel(area) != area ? area : nullptr;
}

NoticeBar notice_bar_new(GtkWidget* area, GtkMessageType type, std::string_view text,
                         LongText long_text, std::string_view subject, int max_chars) {
  make_room(area, subject);
  NoticeBar n;
  n.bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(n.bar), type);
  if (!subject.empty()) {
    g_object_set_data_full(G_OBJECT(n.bar), kSubjectKey, g_strndup(subject.data(), subject.size()),
                           g_free);
  }
  n.content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  n.label = gtk_label_new(std::string(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(n.label), 0);
  if (long_text == LongText::Shorten) {
    gtk_label_set_ellipsize(GTK_LABEL(n.label), PANGO_ELLIPSIZE_MIDDLE);
    if (max_chars > 0) gtk_label_set_max_width_chars(GTK_LABEL(n.label), max_chars);
  } else {
    gtk_label_set_line_wrap(GTK_LABEL(n.label), TRUE);
  }
  gtk_widget_set_hexpand(n.label, TRUE);
  gtk_box_pack_start(GTK_BOX(n.content), n.label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(n.bar))), n.content);
  // Named for what they say, not "Information"; a feature may name its bars more closely.
  if (!text.empty()) set_notice_name(n.bar, std::string(text));
  name_close_button(n.bar, _("Close this bar"));
  gtk_box_pack_start(GTK_BOX(area), n.bar, FALSE, FALSE, 0);
  gtk_widget_show_all(n.bar);
  // Not show_all, which would bring back dismissed bars still waiting to be destroyed.
  gtk_widget_show(area);
  return n;
}

void set_notice_settled(GtkWidget* bar, bool settled) {
  g_object_set_data(G_OBJECT(bar), kSettledKey, settled ? GINT_TO_POINTER(1) : nullptr);
}

GtkWidget* notice_of_subject(GtkWidget* area, std::string_view subject) {
  GtkWidget* found = nullptr;
  GList* bars = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = bars; l != nullptr && found == nullptr; l = l->next) {
    if (subject_of(GTK_WIDGET(l->data)) == subject) found = GTK_WIDGET(l->data);
  }
  g_list_free(bars);
  return found;
}

void set_notice_name(GtkWidget* bar, const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(bar), name.c_str());
}

void name_close_button(GtkWidget* bar, const std::string& name) {
  CloseSearch search{{gtk_info_bar_get_content_area(GTK_INFO_BAR(bar)),
                      gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))},
                     nullptr};
  gtk_container_forall(GTK_CONTAINER(bar), find_close_button, &search);
  if (search.found == nullptr) return;
  atk_object_set_name(gtk_widget_get_accessible(search.found), name.c_str());
  gtk_widget_set_tooltip_text(search.found, name.c_str());
}

void dismiss_notice(GtkWidget* bar) noexcept {
  gtk_widget_hide(bar);
  // The bar stays in its area until the loop turns; being hidden, it is passed over by make_room
  // meanwhile.
  g_idle_add(guarded<"closing a notice", destroy_now>, g_object_ref(bar));
}

}  // namespace tovina::webview::gtk
