/*
 * Checks which bars stay in an area as new ones arrive, how a dismissed bar leaves, and what
 * assistive technologies are told. The fixture puts a bare area in a window that is not shown, so
 * the bars' own visible flags are what the tests read. Bars are added through notice_bar_new and
 * then marked, in the order the real callers need.
 */
#include "webview/gtk/notice_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::webview::gtk {
namespace {

// The texts of the bars an area shows, oldest first.
std::vector<std::string> shown(GtkWidget* area) {
  std::vector<std::string> texts;
  GList* bars = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = bars; l != nullptr; l = l->next) {
    // A dismissed bar is still a child of the area until the loop turns, so children alone would
    // count too many.
    if (!gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(l->data));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(content));
    // Relies on how notice_bar_new builds a bar: the content area holds one row, and the label is
    // the row's first child.
    GList* row = gtk_container_get_children(GTK_CONTAINER(rows->data));
    texts.emplace_back(gtk_label_get_text(GTK_LABEL(row->data)));
    g_list_free(row);
    g_list_free(rows);
  }
  g_list_free(bars);
  return texts;
}

class NoticeBars : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    area_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), area_);
  }
  void TearDown() override {
    // The loop is drained afterwards so that work left by one test, such as a pending destruction,
    // does not run in the next.
    gtk_widget_destroy(window_);
    while (gtk_events_pending()) gtk_main_iteration();
  }
  GtkWidget* add(const char* text, bool settled, const char* subject = "") {
    GtkWidget* bar = notice_bar_new(area_, GTK_MESSAGE_INFO, text, LongText::Shorten, subject).bar;
    // Marked after it was added, so a bar does not count towards the limit in its own make_room.
    set_notice_settled(bar, settled);
    return bar;
  }
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
};

// Downloads, requests and permission questions share the rule: the few latest settled bars stay,
// bars still asking or working always stay, and a subject has one bar.
TEST_F(NoticeBars, KeepTheLatestSettledOnesAndOnePerSubject) {
  struct Step {
    const char* text;
    bool settled;
    const char* subject;
    std::vector<std::string> after;
  };
  // An unsettled bar makes room too: before "asking" comes, d, c and b count 1, 2 and 3, so b
  // goes. Before "e" the count is d 1, c 2, with "asking" left out, so nothing goes. "mail again"
  // takes the place of "mail" without counting it, which leaves e 1 and d 2, so d stays until
  // "other" makes it the third.
  const std::vector<Step> steps = {
      {"a", true, "", {"a"}},
      {"b", true, "", {"a", "b"}},
      {"c", true, "", {"a", "b", "c"}},
      {"d", true, "", {"b", "c", "d"}},
      {"asking", false, "", {"c", "d", "asking"}},
      {"e", true, "", {"c", "d", "asking", "e"}},
      {"mail", true, "mailto:x", {"d", "asking", "e", "mail"}},
      {"mail again", true, "mailto:x", {"d", "asking", "e", "mail again"}},
      {"other", true, "tel:1", {"asking", "e", "mail again", "other"}},
  };
  for (const Step& s : steps) {
    add(s.text, s.settled, s.subject);
    EXPECT_EQ(shown(area_), s.after) << "after " << s.text;
  }
}

// A dismissed bar is hidden at once, gone after the loop turns, and no longer counts.
TEST_F(NoticeBars, ADismissedBarGoesFromTheLoop) {
  GtkWidget* first = add("first", true);
  add("second", true);
  // The test's own reference lets the parent be read after the bar is destroyed.
  g_object_ref(first);
  dismiss_notice(first);
  EXPECT_EQ(shown(area_), (std::vector<std::string>{"second"}));
  // Still in the area here: only the hiding is immediate, and the idle callback does the rest.
  EXPECT_EQ(gtk_widget_get_parent(first), area_);
  while (gtk_events_pending()) gtk_main_iteration();
  EXPECT_EQ(gtk_widget_get_parent(first), nullptr);
  g_object_unref(first);
  add("third", true);
  add("fourth", true);
  EXPECT_EQ(shown(area_), (std::vector<std::string>{"second", "third", "fourth"}));
  EXPECT_EQ(notice_of_subject(area_, "none"), nullptr);
}

// Unlike the search in name_close_button, this skips no area, so the one name expected below also
// shows that the bar has no other button.
void collect_button_names(GtkWidget* widget, gpointer names) {
  if (GTK_IS_BUTTON(widget)) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    static_cast<std::vector<std::string>*>(names)->emplace_back(name != nullptr ? name : "");
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), collect_button_names, names);
  }
}

std::string accessible_name(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name != nullptr ? name : "";
}

// Assistive technologies hear what a bar is about, not "Information", and what its close button
// does, whatever kind of bar it becomes.
TEST_F(NoticeBars, SayWhatTheyAreAbout) {
  GtkWidget* bar = add("This page tried to open 3 more windows.", true);
  EXPECT_EQ(accessible_name(bar), "This page tried to open 3 more windows.");
  std::vector<std::string> buttons;
  gtk_container_forall(GTK_CONTAINER(bar), collect_button_names, &buttons);
  EXPECT_EQ(buttons, (std::vector<std::string>{"Close this bar"}));

  // The change of kind makes GTK put its own name back, so the name is set after it, not before.
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
  set_notice_name(bar, "Download of report.csv");
  name_close_button(bar, "Close download bar");
  EXPECT_EQ(accessible_name(bar), "Download of report.csv");
  buttons.clear();
  gtk_container_forall(GTK_CONTAINER(bar), collect_button_names, &buttons);
  EXPECT_EQ(buttons, (std::vector<std::string>{"Close download bar"}));
}

}  // namespace
}  // namespace tovina::webview::gtk
