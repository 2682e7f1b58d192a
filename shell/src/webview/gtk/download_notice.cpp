/*
 * Drives one bar per download through its states: a question, a running transfer, a saved file or
 * an error. The states reuse the same widgets, so each method sets the text, message type and
 * buttons anew and replaces on_close_, the action run when the user closes the bar. A saved
 * download either joins the bar named in the area's weak slot or becomes that bar itself, which a
 * repeating timer later dismisses. The GTK bar holds the owning pointer to its notice, and
 * everything else goes through weak handles or raw pointers that end with the bar. Once the bar is
 * destroyed its widget pointers are null, and the public calls return at once.
 */
#include "webview/gtk/download_notice.h"
#include "webview/gtk/question_delay.h"

#include <utility>

#include "browser/download_names.h"
#include "common/guard.h"
#include "common/text.h"
#include "platform/i18n/i18n.h"
#include "webview/gtk/desktop_launch.h"
#include "webview/gtk/file_kind.h"
#include "webview/gtk/notice_bar.h"

namespace tovina::webview::gtk {
namespace {

// These keys hang data on GObjects: the area is looked up through the view, a bar owns its notice,
// and a button owns its action.
constexpr char kAreaKey[] = "tovina-download-notices";
constexpr char kNoticeKey[] = "tovina-download-notice";
constexpr char kActionKey[] = "tovina-notice-action";
// The area's bar of saved downloads, a weak handle.
constexpr char kSummaryKey[] = "tovina-download-summary";
// How often a bar that leaves by itself looks whether the user holds it.
constexpr guint kTickMs = 250;

// The real extension, always in full beside the name, which may be cut short in the middle.
std::string kind_text(const std::string& name) {
  const std::string_view extension = downloads::extension_of(name);
  // Without this case a file called "README" would be described as "A . file".
  return extension.empty() ? std::string(_("A file without an extension"))
                           : i18n::fill(_("A .{} file"), {extension});
}

// The action may call clear_buttons() and so destroy the very button that was clicked. The signal
// emission holds a reference to the button, and object data is freed only at finalization, so the
// running function stays alive until it returns.
void on_button(GtkButton* button, gpointer) {
  auto* action =
      static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(button), kActionKey));
  if (action != nullptr && *action) (*action)();
}

// Creates the slot on first use, so callers never get null. The area owns it, and as it holds a
// weak pointer, a notice that has ended simply reads as empty.
std::weak_ptr<DownloadNotice>* summary_slot(GtkWidget* area) {
  auto* slot =
      static_cast<std::weak_ptr<DownloadNotice>*>(g_object_get_data(G_OBJECT(area), kSummaryKey));
  if (slot == nullptr) {
    slot = new std::weak_ptr<DownloadNotice>();
    g_object_set_data_full(G_OBJECT(area), kSummaryKey, slot, [](gpointer p) {
      delete static_cast<std::weak_ptr<DownloadNotice>*>(p);
    });
  }
  return slot;
}

bool pointer_over(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(top);
  // A widget that is not mapped has no place on screen, so the pointer cannot be over it.
  if (window == nullptr || !gtk_widget_get_mapped(widget)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  // Over one of this window's own windows, not another window in front of it.
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (under == nullptr || gdk_window_get_toplevel(under) != window) return false;
  int x = 0;
  int y = 0;
  // Both positions are taken relative to the toplevel, which makes them comparable in the test
  // below.
  gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
  int left = 0;
  int top_edge = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &left, &top_edge)) return false;
  // The right and bottom edges are exclusive: a bar at left 10 that is 200 wide covers x from 10
  // to 209.
  return x >= left && x < left + gtk_widget_get_allocated_width(widget) && y >= top_edge &&
         y < top_edge + gtk_widget_get_allocated_height(widget);
}

// Asks the toplevel for its focus widget, which GTK remembers even while the window is inactive. A
// bar with the focus inside therefore still counts as held when the user switches to another
// window.
bool focus_in(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top)) return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
  return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

}  // namespace

GtkWidget* download_notice_area_new(WebKitWebView* view) {
  return notice_area_new(view, kAreaKey);
}

std::weak_ptr<DownloadNotice> DownloadNotice::create(WebKitWebView* view) {
  GtkWidget* area = notice_area_of(view, kAreaKey);
  if (area == nullptr) return {};
  std::shared_ptr<DownloadNotice> notice(new DownloadNotice);
  // A weak pointer to itself, so that button actions and the D-Bus reply can take a handle. A
  // shared one would keep the notice alive for ever.
  notice->self_ = notice;
  const NoticeBar made = notice_bar_new(area, GTK_MESSAGE_INFO, "", LongText::Shorten);
  GtkWidget* bar = made.bar;
  GtkWidget* row = made.content;
  notice->bar_ = bar;
  notice->label_ = made.label;
  notice->kind_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(notice->kind_), 0);
  gtk_widget_set_no_show_all(notice->kind_, TRUE);
  notice->progress_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(notice->progress_, 200, -1);
  gtk_widget_set_valign(notice->progress_, GTK_ALIGN_CENTER);
  atk_object_set_name(gtk_widget_get_accessible(notice->progress_), _("Download progress"));
  notice->amount_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(notice->amount_), 0);
  gtk_widget_set_no_show_all(notice->amount_, TRUE);
  notice->buttons_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), notice->kind_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), notice->progress_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), notice->amount_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), notice->buttons_, FALSE, FALSE, 0);
  name_close_button(bar, _("Close download bar"));
  notice->name_bar();
  g_signal_connect(
      bar, "response",
      G_CALLBACK(
          (guarded<"a download notice's response handler", on_response, on_response_failed>)),
      notice.get());
  // Destruction can come well before finalization if something still holds a reference to the bar,
  // so the widget pointers must be cleared here and not left to the destructor.
  g_signal_connect(bar, "destroy",
                   G_CALLBACK((guarded<"a download notice's end", on_bar_destroyed>)),
                   notice.get());
  // The bar owns the notice: it goes when the bar is finalized.
  g_object_set_data_full(
      G_OBJECT(bar), kNoticeKey, new std::shared_ptr<DownloadNotice>(notice),
      [](gpointer p) { delete static_cast<std::shared_ptr<DownloadNotice>*>(p); });
  gtk_widget_show(notice->buttons_);
  return notice;
}

DownloadNotice::~DownloadNotice() {
  // The timer carries a raw pointer to this object and must not outlive it.
  if (tick_ != 0) g_source_remove(tick_);
}

// Reads files_ and name_, so callers update those first. Right after create() both are empty and
// the bar is called "A download".
void DownloadNotice::name_bar() {
  if (bar_ == nullptr) return;
  if (files_.size() > 1) {
    set_notice_name(bar_, _("Saved downloads"));
  } else {
    set_notice_name(bar_, name_.empty() ? std::string(_("A download"))
                                        : i18n::fill(_("Download {}"), {text::quoted(name_)}));
  }
}

void DownloadNotice::clear_buttons() {
  if (buttons_ == nullptr) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(buttons_));
  // The list is a copy made by GTK, so destroying the children while walking it is fine; only the
  // list itself is freed afterwards.
  for (GList* l = children; l != nullptr; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

GtkWidget* DownloadNotice::add_button(const char* text, std::function<void()> action) {
  GtkWidget* button = gtk_button_new_with_label(text);
  // A click leaves the keyboard where it was: focus in a bar holds it on screen.
  gtk_widget_set_focus_on_click(button, FALSE);
  g_object_set_data_full(G_OBJECT(button), kActionKey, new std::function<void()>(std::move(action)),
                         [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_signal_connect(button, "clicked",
                   G_CALLBACK((guarded<"a download notice's button", on_button>)), nullptr);
  gtk_box_pack_start(GTK_BOX(buttons_), button, FALSE, FALSE, 0);
  gtk_widget_show(button);
  return button;
}

void DownloadNotice::ask(const std::string& name, std::function<void(bool save)> answer) {
  if (bar_ == nullptr) return;
  name_ = name;
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
  name_bar();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), FALSE);
  gtk_label_set_text(
      GTK_LABEL(label_),
      i18n::fill(_("This page wants to download {}."), {text::quoted(name)}).c_str());
  show_kind(i18n::fill(_("{}."), {kind_text(name)}));
  gtk_widget_hide(progress_);
  clear_buttons();
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
  // Answered once: the first click wins, a later one finds the bar changed or gone.
  auto once = [shared](bool save) {
    // The function is moved out before it is called, so a call that comes back here while f runs
    // finds it empty. Save, Cancel and closing the bar all share this one function.
    auto f = std::exchange(*shared, nullptr);
    if (f) f(save);
  };
  add_button(_("Save"), [once] { once(true); });
  add_button(_("Cancel"), [once] { once(false); });
  on_close_ = [once] { once(false); };
  hold_off_input(buttons_);
}

void DownloadNotice::progress(const std::string& name, double fraction, const std::string& amount,
                              std::function<void()> cancel) {
  if (bar_ == nullptr) return;
  const std::string text = i18n::fill(_("Downloading {}\u2026"), {text::quoted(name)});
  // The label's text tells whether the bar already shows this download. Rebuilding on every update
  // would destroy the Cancel button while the user is pressing it. It also means that a `cancel`
  // passed with later updates for the same name is not taken over: the first one stays.
  if (text != gtk_label_get_text(GTK_LABEL(label_))) {
    name_ = name;
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_INFO);
    name_bar();
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), FALSE);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    show_kind(i18n::fill(_("{}."), {kind_text(name)}));
    clear_buttons();
    // Copied here before the next line moves it away; the other order would leave closing the bar
    // without an action.
    on_close_ = cancel;
    add_button(_("Cancel"), std::move(cancel));
  }
  // Zero is a known size with nothing received yet. Below zero, each call moves the pulsing block
  // one step, so it advances only as updates arrive.
  if (fraction >= 0)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), fraction);
  else
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
  gtk_widget_show(progress_);
  gtk_label_set_text(GTK_LABEL(amount_), amount.c_str());
  // Only ever wider, so the progress bar beside it does not shift as the digits change.
  const int chars = static_cast<int>(g_utf8_strlen(amount.c_str(), -1));
  // Counted in characters, not bytes. The width starts at -1; "9.5 MB" sets it to 6, "10.1 MB"
  // raises it to 7, and a later 6-character text leaves it at 7.
  if (chars > gtk_label_get_width_chars(GTK_LABEL(amount_)))
    gtk_label_set_width_chars(GTK_LABEL(amount_), chars);
  gtk_widget_show(amount_);
}

void DownloadNotice::saved(const std::filesystem::path& file) {
  if (bar_ == nullptr) return;
  // A bar enters the slot in the same call that fills its files_, and files_ is not emptied
  // afterwards, so front() below has an element to return.
  std::weak_ptr<DownloadNotice>* slot = summary_slot(gtk_widget_get_parent(bar_));
  // The window's bar of saved downloads takes this one in, while it is on screen and about the
  // same folder.
  if (auto summary = slot->lock(); summary && summary.get() != this && summary->bar_ != nullptr &&
                                   gtk_widget_get_visible(summary->bar_) &&
                                   summary->files_.front().parent_path() == file.parent_path()) {
    // With a.pdf on the shared bar and b.pdf arriving in the same folder, files_ grows to two,
    // that bar turns into the summary, and this one goes without ever showing a saved state.
    summary->files_.push_back(file);
    summary->show_summary();
    dismiss();
    return;
  }
  *slot = self_;
  // The slot names this bar from here on. An earlier bar about another folder keeps its own files
  // but takes in no more.
  set_notice_settled(bar_, true);
  files_ = {file};
  name_ = file.filename().string();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_INFO);
  name_bar();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
  const std::string text =
      i18n::fill(_("Saved {} in {}."),
                 {text::quoted(file.filename().string()), file.parent_path().filename().string()});
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_hide(progress_);
  gtk_widget_hide(amount_);
  clear_buttons();
  // Drops the cancel action left by progress(): closing the bar of a finished download must not
  // cancel anything.
  on_close_ = nullptr;
  // Each button locks this handle when clicked, which also keeps the notice alive until the action
  // returns, even if its bar goes meanwhile.
  std::weak_ptr<DownloadNotice> weak = self_;
  // A launcher, script or program handed to the desktop would run: whatever it is, the
  // user finds it in its folder instead.
  const bool program = runs_a_program(file);
  show_kind(
      i18n::fill(program ? _("{}, which runs a program: it is not opened from here.") : _("{}."),
                 {kind_text(file.filename().string())}));
  if (!program) {
    add_button(_("Open"), [weak] {
      if (auto n = weak.lock()) n->open_file();
    });
  }
  add_button(_("Show in folder"), [weak] {
    if (auto n = weak.lock()) n->show_in_folder();
  });
  leave_later();
}

// From the second saved download on: how many, and one button that shows them all.
void DownloadNotice::show_summary() {
  if (bar_ == nullptr) return;
  name_bar();
  const std::string text = downloads::saved_summary_text(
      files_.size(), files_.front().parent_path().filename().string());
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_hide(kind_);
  // This also removes Open, which would act on the first file only.
  clear_buttons();
  std::weak_ptr<DownloadNotice> weak = self_;
  add_button(_("Show in folder"), [weak] {
    if (auto n = weak.lock()) n->show_in_folder();
  });
  leave_later();
}

// Each call starts the bar's time afresh, so a download that joins the bar gives it a full stay
// again. A timer already running is kept, not doubled.
void DownloadNotice::leave_later() {
  lifetime_.emplace(downloads::Clock::now());
  if (tick_ == 0) tick_ = g_timeout_add(kTickMs, guarded<"a download bar's time", on_tick>, this);
}

// What the bar says now is for the user to read: it no longer leaves by itself, nor takes in
// other downloads.
void DownloadNotice::stay() {
  lifetime_.reset();
  // The id is zeroed as the source is removed, so that neither the destructor nor dismiss() tries
  // to remove it a second time.
  if (tick_ != 0) g_source_remove(std::exchange(tick_, 0));
  if (bar_ == nullptr) return;
  std::weak_ptr<DownloadNotice>* slot = summary_slot(gtk_widget_get_parent(bar_));
  // A newer bar may have taken the slot since, and its entry must stay.
  if (slot->lock().get() == this) slot->reset();
}

bool DownloadNotice::held() const {
  return bar_ != nullptr && (pointer_over(bar_) || focus_in(bar_));
}

gboolean DownloadNotice::on_tick(gpointer self) {
  auto* n = static_cast<DownloadNotice*>(self);
  if (n->bar_ == nullptr || !n->lifetime_) {
    n->tick_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (!n->lifetime_->over(downloads::Clock::now(), n->held())) return G_SOURCE_CONTINUE;
  // Cleared before dismiss(), which would otherwise remove the source that is running right now;
  // the return value ends it instead.
  n->tick_ = 0;
  n->lifetime_.reset();
  n->dismiss();
  return G_SOURCE_REMOVE;
}

void DownloadNotice::show_kind(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(kind_), text.c_str());
  gtk_widget_show(kind_);
}

void DownloadNotice::failed(const std::string& message) {
  if (bar_ == nullptr) return;
  // Ends the timer and leaves the slot first, so the error neither disappears by itself nor is
  // overwritten by the summary of a later download.
  stay();
  set_notice_settled(bar_, true);
  gtk_widget_hide(kind_);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_ERROR);
  name_bar();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
  gtk_label_set_text(GTK_LABEL(label_), message.c_str());
  gtk_widget_hide(progress_);
  gtk_widget_hide(amount_);
  clear_buttons();
  on_close_ = nullptr;
}

void DownloadNotice::dismiss() noexcept {
  if (bar_ == nullptr) return;
  // Dropped without being called: taking the bar away is neither an answer to the question nor a
  // cancellation. A close by the user runs the action in on_response() before it gets here.
  on_close_ = nullptr;
  lifetime_.reset();
  if (tick_ != 0) g_source_remove(std::exchange(tick_, 0));
  // Not from inside the bar's own signal handlers: the click that asked for it is still
  // being delivered.
  dismiss_notice(bar_);
}

void DownloadNotice::on_bar_destroyed(GtkWidget*, gpointer self) {
  auto* n = static_cast<DownloadNotice*>(self);
  if (n->tick_ != 0) g_source_remove(std::exchange(n->tick_, 0));
  n->bar_ = n->label_ = n->kind_ = n->progress_ = n->amount_ = n->buttons_ = nullptr;
}

void DownloadNotice::on_response(GtkInfoBar*, gint response, gpointer self) {
  if (response != GTK_RESPONSE_CLOSE) return;
  auto* n = static_cast<DownloadNotice*>(self);
  // The close action runs outside code that may let go of the bar, and with it the notice. This
  // reference keeps n valid for the dismiss() that follows.
  std::shared_ptr<DownloadNotice> keep = n->self_.lock();
  if (!keep) return;
  // Taken out before the call, so it runs at most once. It answers "no" to a question, cancels a
  // running download, and is empty for a saved or failed one.
  if (auto close = std::exchange(n->on_close_, nullptr)) close();
  n->dismiss();
}

// The bar goes all the same: the user asked to close it.
void DownloadNotice::on_response_failed(GtkInfoBar*, gint response, gpointer self) noexcept {
  if (response == GTK_RESPONSE_CLOSE) static_cast<DownloadNotice*>(self)->dismiss();
}

// Callers make sure that files_ is not empty, since the error text names its first file.
void DownloadNotice::open_uri(const std::string& uri) {
  if (bar_ == nullptr) return;
  GError* error = nullptr;
  if (!show_uri_as_user(bar_, uri, &error)) {
    // Built before the error is freed, because the message belongs to it. A failure that comes
    // without an error gets the general wording.
    const std::string text =
        i18n::fill(_("Could not open {}: {}"),
                   {text::quoted(files_.front().filename().string()),
                    error != nullptr ? error->message : _("no application for it")});
    g_clear_error(&error);
    // Without this the timer could take the message away before it is read, or the next saved
    // download could replace it.
    stay();
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
    name_bar();
  }
}

void DownloadNotice::open_file() {
  if (files_.empty()) return;
  gchar* uri = g_filename_to_uri(files_.front().c_str(), nullptr, nullptr);
  // GLib makes no URI from a path that is not absolute; the click then does nothing.
  if (uri == nullptr) return;
  open_uri(uri);
  g_free(uri);
}

void DownloadNotice::open_folder() {
  if (files_.empty()) return;
  // The first file stands for all of them: saved() lets a file join only when its parent folder is
  // the same.
  gchar* folder = g_filename_to_uri(files_.front().parent_path().c_str(), nullptr, nullptr);
  if (folder != nullptr) open_uri(folder);
  g_free(folder);
}

// The desktop's file manager shows the folder with the files selected; without one, the
// folder opens in whatever the desktop opens folders with.
void DownloadNotice::show_in_folder() {
  if (files_.empty()) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    open_folder();
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& file : files_) {
    // A file that yields no URI is left out, and the others are still shown.
    if (gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr)) {
      g_variant_builder_add(&uris, "s", uri);
      g_free(uri);
    }
  }
  // The call does not block; it gives up after 5000 ms, which then counts as a failure.
  // g_variant_new() consumes the builder, so it needs no clearing. The callback gets a weak
  // pointer of its own on the heap, because the bar may be gone before the reply comes.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, guarded<"opening the file manager", on_show_items_done>,
                         new std::weak_ptr<DownloadNotice>(self_));
  // Releases only this method's reference; the pending call holds its own on the connection.
  g_object_unref(bus);
}

void DownloadNotice::on_show_items_done(GObject* bus, GAsyncResult* result, gpointer data) {
  // Takes over the pointer allocated in show_in_folder(), so it is freed on every way out.
  std::unique_ptr<std::weak_ptr<DownloadNotice>> weak(
      static_cast<std::weak_ptr<DownloadNotice>*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  // The kind of error does not matter: no such service, a refusal and a timeout all lead to the
  // plain folder, unless the notice has ended by then.
  g_clear_error(&error);
  if (auto notice = weak->lock()) notice->open_folder();
}

}  // namespace tovina::webview::gtk
