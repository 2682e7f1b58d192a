/*
 * Builds the bars in a view's strip and runs what their buttons offer. What pages asked for goes
 * through add_bar and is answered in on_response; the application's notices are built in
 * show_notice and answered in on_notice_response. The strip is looked up on the view each time, so
 * request_notice_area_new has to come first: without a strip no bar is made and an offered action
 * is dropped unrun. Actions and labels hang on the bar as object data, the refusal counts on the
 * view.
 */
#include "webview/gtk/request_notice.h"

#include <utility>
#include <vector>

#include "common/guard.h"
#include "common/text.h"
#include "platform/i18n/i18n.h"
#include "webview/gtk/notice_bar.h"
#include "webview/gtk/question_delay.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kAreaKey[] = "tovina-request-notices";
constexpr char kRefusedKey[] = "tovina-refused-counts";
constexpr char kActionKey[] = "tovina-request-action";
constexpr char kLabelKey[] = "tovina-request-label";
constexpr char kNoticeKey[] = "tovina-app-notice";
// The application's notices share the strip; their subjects never meet a page's address.
constexpr char kNoticeSubject[] = "notice:";
// A page's address can be long; the bar shows its start and end.
constexpr int kShownChars = 80;

GtkWidget* area_of(WebKitWebView* view) {
  return notice_area_of(view, kAreaKey);
}

// Only the offer's own button answers with ACCEPT; any other response, such as the close button's,
// destroys the bar and its action goes unrun.
void on_response(GtkInfoBar* bar, gint response, gpointer) {
  if (response == GTK_RESPONSE_ACCEPT) {
    auto* action =
        static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(bar), kActionKey));
    // The bar owns the stored function, so it is moved out before the bar is destroyed. The empty
    // function left behind keeps a second response from running it again.
    std::function<void()> open = action != nullptr ? std::exchange(*action, nullptr) : nullptr;
    gtk_widget_destroy(GTK_WIDGET(bar));
    if (open) open();
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(bar));
}

// A new bar in the area; an offer or a word is settled from the start: the window keeps the
// few latest, and one of the same subject replaces the older.
GtkWidget* add_bar(GtkWidget* area, const std::string& subject, const std::string& text,
                   GtkMessageType type) {
  const NoticeBar made = notice_bar_new(area, type, text, LongText::Shorten, subject, kShownChars);
  GtkWidget* bar = made.bar;
  set_notice_settled(bar, true);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  // Kept so that count_refused can rewrite the text in place. The pointer is borrowed, hence no
  // destroy function.
  g_object_set_data(G_OBJECT(bar), kLabelKey, made.label);
  g_signal_connect(bar, "response", G_CALLBACK((guarded<"a request notice", on_response>)),
                   nullptr);
  return bar;
}

// A button's response is its index in the notice's actions. With two actions, 0 and 1 run one;
// GTK's own responses are negative (the close button sends -7) and only dismiss the bar.
void on_notice_response(GtkInfoBar* bar, gint response, gpointer) {
  auto* actions =
      static_cast<std::vector<NoticeAction>*>(g_object_get_data(G_OBJECT(bar), kNoticeKey));
  std::function<void()> run;
  if (actions != nullptr && response >= 0 && static_cast<std::size_t>(response) < actions->size()) {
    // Taken out before the bar is dismissed, since the vector belongs to the bar; `run` then no
    // longer depends on it.
    run = std::exchange((*actions)[static_cast<std::size_t>(response)].run, nullptr);
  }
  dismiss_notice(GTK_WIDGET(bar));
  if (run) run();
}

struct RefusedCounts {
  unsigned windows = 0, downloads = 0;
};

// Made at the first use and freed with the view, so the reference must not be kept beyond the
// view's life.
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
  // Commit is the point where the new document takes over; until then a refusal still belongs to
  // the old page. Only the numbers are reset here, and the next refusal writes its text from 1
  // again.
  if (event == WEBKIT_LOAD_COMMITTED) counts_of(view) = {};
}

}  // namespace

GtkWidget* request_notice_area_new(WebKitWebView* view) {
  GtkWidget* area = notice_area_new(view, kAreaKey);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"a request notice's new document", on_load_changed>)),
                   nullptr);
  return area;
}

void count_refused(WebKitWebView* view, Refused what) {
  RefusedCounts& counts = counts_of(view);
  const bool windows = what == Refused::Windows;
  // The increment acts on the chosen counter itself: with windows at 2 and downloads at 5, another
  // refused window gives windows 3, n 3, and leaves downloads at 5. It comes before the strip is
  // looked up, so refusals count even when no bar can show them.
  const unsigned n = ++(windows ? counts.windows : counts.downloads);
  // n is used twice: translate_plural picks the wording by it, and fill puts its digits in place
  // of {}.
  const std::string text =
      i18n::fill(windows ? i18n::translate_plural("This page tried to open {} more window.",
                                                  "This page tried to open {} more windows.", n)
                         : i18n::translate_plural("This page tried to download {} more file.",
                                                  "This page tried to download {} more files.", n),
                 {std::to_string(n)});
  GtkWidget* area = area_of(view);
  if (area == nullptr) return;
  // One bar per kind: the subject stays, the count in its text grows.
  const char* subject = windows ? "tovina-refused-windows" : "tovina-refused-downloads";
  if (GtkWidget* bar = notice_of_subject(area, subject)) {
    auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(bar), kLabelKey));
    if (label != nullptr) gtk_label_set_text(GTK_LABEL(label), text.c_str());
    return;
  }
  add_bar(area, subject, text, GTK_MESSAGE_WARNING);
}

void offer_in_bar(WebKitWebView* view, const std::string& subject, const std::string& text,
                  const char* button, std::function<void()> act) {
  GtkWidget* area = area_of(view);
  if (area == nullptr) return;
  GtkWidget* bar = add_bar(area, subject, text, GTK_MESSAGE_QUESTION);
  // The bar owns this heap copy and frees it when it goes, whether or not the offer was taken.
  g_object_set_data_full(G_OBJECT(bar), kActionKey, new std::function<void()>(std::move(act)),
                         [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), button, GTK_RESPONSE_ACCEPT);
  hold_off_input(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));
}

// Looks at the bar's own visible flag, not its parents': a hidden bar counts as not shown, while a
// visible bar inside a hidden window still counts.
bool shows_bar(WebKitWebView* view, const std::string& subject) {
  GtkWidget* area = area_of(view);
  GtkWidget* bar = area != nullptr ? notice_of_subject(area, subject) : nullptr;
  return bar != nullptr && gtk_widget_get_visible(bar);
}

void offer_to_open(WebKitWebView* view, const std::string& url, std::function<void()> open) {
  // The plain address is the subject and only the text has the quoted form, so bars are matched by
  // the address as given.
  offer_in_bar(view, url, i18n::fill(_("This page wanted to open {}."), {text::quoted(url)}),
               _(kOpenButton), std::move(open));
}

void tell(WebKitWebView* view, const std::string& text) {
  // The text is its own subject, so telling the same thing twice leaves one bar.
  if (GtkWidget* area = area_of(view)) add_bar(area, text, text, GTK_MESSAGE_WARNING);
}

void show_notice(WebKitWebView* view, Notice notice) {
  GtkWidget* area = area_of(view);
  if (area == nullptr) return;
  const NoticeBar made = notice_bar_new(area, GTK_MESSAGE_INFO, notice.text, LongText::Wrap,
                                        kNoticeSubject + notice.id);
  GtkWidget* bar = made.bar;
  // A bar that still offers something is not made room for by a page's notices.
  set_notice_settled(bar, notice.actions.empty());
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), notice.closable ? TRUE : FALSE);
  // The index given here is what on_notice_response reads back. The loop must run before the
  // actions are moved into the bar's data below, or it would find no labels to add.
  for (std::size_t i = 0; i < notice.actions.size(); ++i) {
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), notice.actions[i].label.c_str(),
                            static_cast<gint>(i));
  }
  g_object_set_data_full(G_OBJECT(bar), kNoticeKey,
                         new std::vector<NoticeAction>(std::move(notice.actions)),
                         [](gpointer p) { delete static_cast<std::vector<NoticeAction>*>(p); });
  g_signal_connect(bar, "response", G_CALLBACK((guarded<"a notice's button", on_notice_response>)),
                   nullptr);
  gtk_widget_show_all(bar);
  // A button may install and relaunch: a click meant for the page as the bar appears does not
  // land on it.
  hold_off_input(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));
}

void withdraw_notice(WebKitWebView* view, const std::string& id) {
  GtkWidget* area = area_of(view);
  if (area == nullptr) return;
  // Needs the same prefix that show_notice put before the id. An id with no bar is ignored, and no
  // action runs.
  if (GtkWidget* bar = notice_of_subject(area, kNoticeSubject + id)) dismiss_notice(bar);
}

}  // namespace tovina::webview::gtk
