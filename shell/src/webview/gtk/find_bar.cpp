/*
 * Runs a text search over the page and keeps a label in step with the match reached. Typing, Enter
 * and the buttons lead to search() or step(), which tell position_ what kind of move is coming and
 * then ask WebKit's find controller. The answer comes back by signal to on_found or on_failed,
 * which update position_ and redraw the label. Page loads clear the count and, while the bar is
 * open, start the search again. The object must be created with new, because the destruction of
 * its widget deletes it.
 */
#include "webview/gtk/find_bar.h"

#include "common/guard.h"
#include "platform/i18n/i18n.h"

namespace tovina::webview::gtk {
namespace {

// Wrapping lets a step past the last match go on at the first, and the other way round. The
// controller keeps these options for the next and previous calls, which take none.
constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click leaves the focus in the search field, so Enter still steps through the matches
  // afterwards.
  gtk_widget_set_focus_on_click(button, FALSE);
  // The tooltip is the button's only text: say it to screen readers too.
  atk_object_set_name(gtk_widget_get_accessible(button), tooltip);
  return button;
}

// The buttons connect with g_signal_connect_swapped, which passes the FindBar as the first
// argument in place of the button.
void on_previous(FindBar* bar) {
  bar->step(true);
}

void on_next(FindBar* bar) {
  bar->step(false);
}

void on_close(FindBar* bar) {
  bar->close();
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(GObjectPtr<WebKitWebView>::retain(view)),
      finder_(GObjectPtr<WebKitFindController>::retain(webkit_web_view_get_find_controller(view))),
      highlight_(view) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  // A gtk_widget_show_all on the surrounding window would otherwise reveal the bar before open()
  // is called.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 4);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "search-bar");
  atk_object_set_name(gtk_widget_get_accessible(bar_), _("Find in page"));

  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), _("Find in page"));
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  atk_object_set_name(gtk_widget_get_accessible(entry_), _("Find in page"));
  count_ = gtk_label_new("");
  gtk_widget_set_margin_start(count_, 6);
  // A status bar's changes are read out by screen readers; a plain label's are not.
  atk_object_set_role(gtk_widget_get_accessible(count_), ATK_ROLE_STATUSBAR);
  GtkWidget* previous = icon_button("go-up-symbolic", _("Previous match"));
  GtkWidget* next = icon_button("go-down-symbolic", _("Next match"));
  GtkWidget* close = icon_button("window-close-symbolic", _("Close the find bar"));

  gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), count_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar_), close, FALSE, FALSE, 0);
  // The children are shown with the bar; the bar itself only when asked for.
  for (GtkWidget* w : {entry_, count_, previous, next, close}) gtk_widget_show(w);

  // The widgets go with the bar, and the bar takes this object with it.
  g_signal_connect(entry_, "search-changed",
                   G_CALLBACK((guarded<"the find bar's search", on_changed>)), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK((guarded<"closing the find bar", on_stop>)),
                   this);
  g_signal_connect(entry_, "key-press-event",
                   G_CALLBACK((guarded<"the find bar's keys", on_entry_key>)), this);
  g_signal_connect_swapped(previous, "clicked",
                           G_CALLBACK((guarded<"the previous-match button", on_previous>)), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK((guarded<"the next-match button", on_next>)),
                           this);
  g_signal_connect_swapped(close, "clicked",
                           G_CALLBACK((guarded<"closing the find bar", on_close>)), this);
  g_signal_connect(bar_, "destroy", G_CALLBACK((guarded<"the find bar's end", on_bar_destroy>)),
                   this);
  // The controller and the view can outlive the bar, so these connections are held in handles that
  // can be cut, unlike those on the bar's own widgets.
  found_ = {
      finder_.get(),
      g_signal_connect(finder_.get(), "found-text",
                       G_CALLBACK((guarded<"counting the find bar's matches", on_found>)), this)};
  loaded_ = {view,
             g_signal_connect(view, "load-changed",
                              G_CALLBACK((guarded<"the find bar on a new page", on_load>)), this)};
  failed_ = {
      finder_.get(),
      g_signal_connect(finder_.get(), "failed-to-find-text",
                       G_CALLBACK((guarded<"counting the find bar's matches", on_failed>)), this)};
}

FindBar::~FindBar() {
  loaded_.disconnect();
  found_.disconnect();
  failed_.disconnect();
}

// Clears bar_ before the delete, so is_open() is false from here on. Pointers to this FindBar are
// dangling once this returns.
void FindBar::on_bar_destroy(GtkWidget*, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  bar->bar_ = nullptr;
  delete bar;
}

void FindBar::open() {
  if (bar_ == nullptr) return;
  gtk_widget_show(bar_);
  highlight_.show();
  gtk_widget_grab_focus(entry_);  // selects the field's text
  // Text kept from the last time is searched again, since close() ended that search.
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) search();
}

void FindBar::close() {
  if (bar_ == nullptr) return;
  gtk_widget_hide(bar_);
  highlight_.hide();
  webkit_find_controller_search_finish(finder_.get());
  position_.clear();
  show_position();
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

// On a closed bar or an empty field this only opens the bar; open() searches any text itself, so
// no extra step is made on top.
void FindBar::step(bool backwards) {
  if (!is_open() || gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) {
    open();
    return;
  }
  // Nothing selected to step from (no match last time, the page may have changed): afresh.
  if (position_.current() == 0) {
    search();
    return;
  }
  // The found-text signal brings only the number of matches, not which one is selected, so the
  // direction is noted before the request and on_found works out the position from it.
  position_.expect(backwards ? FindPosition::Step::Previous : FindPosition::Step::Next);
  if (backwards)
    webkit_find_controller_search_previous(finder_.get());
  else
    webkit_find_controller_search_next(finder_.get());
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text == nullptr || *text == '\0') {
    // With no text there is nothing to look for: the running search is ended, which also removes
    // its mark, and the label is reset.
    webkit_find_controller_search_finish(finder_.get());
    position_.clear();
    show_position();
    return;
  }
  position_.expect(FindPosition::Step::Fresh);
  // Past the limit WebKit stops counting and says "too many".
  webkit_find_controller_search(finder_.get(), text, kOptions, FindPosition::kMaxMatches);
}

void FindBar::show_position() {
  if (count_ != nullptr) gtk_label_set_text(GTK_LABEL(count_), position_.text().c_str());
}

void FindBar::on_changed(GtkSearchEntry*, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  // GtkSearchEntry delays search-changed a little after typing, so it can arrive after the bar was
  // closed; searching then would mark the page again.
  if (bar->is_open()) bar->search();
}

// GtkSearchEntry emits stop-search when Escape is pressed.
void FindBar::on_stop(GtkSearchEntry*, gpointer self) {
  static_cast<FindBar*>(self)->close();
}

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Shift with Enter goes backwards. TRUE ends the handling of the key here; other keys return
      // FALSE and reach the field as usual.
      static_cast<FindBar*>(self)->step((event->state & GDK_SHIFT_MASK) != 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void FindBar::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The count was the old page's.
    bar->position_.clear();
    bar->show_position();
  } else if (event == WEBKIT_LOAD_FINISHED && bar->is_open()) {
    // Waits for the end of the load, when the whole document is there to be searched; a closed bar
    // leaves the new page alone.
    bar->search();
  }
}

void FindBar::on_found(WebKitFindController*, guint matches, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  bar->position_.found(matches);
  bar->show_position();
}

// No match is an answer too: position_ must hear of it, or the label would keep the result of the
// previous text.
void FindBar::on_failed(WebKitFindController*, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  bar->position_.not_found();
  bar->show_position();
}

}  // namespace tovina::webview::gtk
