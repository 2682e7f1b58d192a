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

constexpr char kAreaKey[] = "tovina-download-notices";
constexpr char kNoticeKey[] = "tovina-download-notice";
constexpr char kActionKey[] = "tovina-notice-action";

// The real extension, always in full beside the name, which may be cut short in the middle.
std::string kind_text(const std::string& name) {
  const std::string_view extension = downloads::extension_of(name);
  return extension.empty() ? std::string(_("A file without an extension"))
                           : i18n::fill(_("A .{} file"), {extension});
}

void on_button(GtkButton* button, gpointer) {
  auto* action =
      static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(button), kActionKey));
  if (action != nullptr && *action) (*action)();
}

}  // namespace

GtkWidget* download_notice_area_new(WebKitWebView* view) {
  return notice_area_new(view, kAreaKey);
}

std::weak_ptr<DownloadNotice> DownloadNotice::create(WebKitWebView* view) {
  GtkWidget* area = notice_area_of(view, kAreaKey);
  if (area == nullptr) return {};
  std::shared_ptr<DownloadNotice> notice(new DownloadNotice);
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
  notice->buttons_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), notice->kind_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), notice->progress_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), notice->buttons_, FALSE, FALSE, 0);
  g_signal_connect(
      bar, "response",
      G_CALLBACK(
          (guarded<"a download notice's response handler", on_response, on_response_failed>)),
      notice.get());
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

DownloadNotice::~DownloadNotice() = default;

void DownloadNotice::clear_buttons() {
  if (buttons_ == nullptr) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(buttons_));
  for (GList* l = children; l != nullptr; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

GtkWidget* DownloadNotice::add_button(const char* text, std::function<void()> action) {
  GtkWidget* button = gtk_button_new_with_label(text);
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
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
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
    auto f = std::exchange(*shared, nullptr);
    if (f) f(save);
  };
  add_button(_("Save"), [once] { once(true); });
  add_button(_("Cancel"), [once] { once(false); });
  on_close_ = [once] { once(false); };
  hold_off_input(buttons_);
}

void DownloadNotice::progress(const std::string& name, double fraction,
                              std::function<void()> cancel) {
  if (bar_ == nullptr) return;
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), FALSE);
  const std::string text = i18n::fill(_("Downloading {}\u2026"), {text::quoted(name)});
  if (text != gtk_label_get_text(GTK_LABEL(label_))) {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    show_kind(i18n::fill(_("{}."), {kind_text(name)}));
    clear_buttons();
    on_close_ = cancel;
    add_button(_("Cancel"), std::move(cancel));
  }
  if (fraction >= 0)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), fraction);
  else
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
  gtk_widget_show(progress_);
}

void DownloadNotice::saved(const std::filesystem::path& file) {
  if (bar_ == nullptr) return;
  set_notice_settled(bar_, true);
  file_ = file;
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
  const std::string text =
      i18n::fill(_("Saved {} in {}."),
                 {text::quoted(file.filename().string()), file.parent_path().filename().string()});
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_hide(progress_);
  clear_buttons();
  on_close_ = nullptr;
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
}

void DownloadNotice::show_kind(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(kind_), text.c_str());
  gtk_widget_show(kind_);
}

void DownloadNotice::failed(const std::string& message) {
  if (bar_ == nullptr) return;
  set_notice_settled(bar_, true);
  gtk_widget_hide(kind_);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
  gtk_label_set_text(GTK_LABEL(label_), message.c_str());
  gtk_widget_hide(progress_);
  clear_buttons();
  on_close_ = nullptr;
}

void DownloadNotice::dismiss() noexcept {
  if (bar_ == nullptr) return;
  on_close_ = nullptr;
  // Not from inside the bar's own signal handlers: the click that asked for it is still
  // being delivered.
  dismiss_notice(bar_);
}

void DownloadNotice::on_bar_destroyed(GtkWidget*, gpointer self) {
  auto* n = static_cast<DownloadNotice*>(self);
  n->bar_ = n->label_ = n->kind_ = n->progress_ = n->buttons_ = nullptr;
}

void DownloadNotice::on_response(GtkInfoBar*, gint response, gpointer self) {
  if (response != GTK_RESPONSE_CLOSE) return;
  auto* n = static_cast<DownloadNotice*>(self);
  std::shared_ptr<DownloadNotice> keep = n->self_.lock();
  if (!keep) return;
  if (auto close = std::exchange(n->on_close_, nullptr)) close();
  n->dismiss();
}

// The bar goes all the same: the user asked to close it.
void DownloadNotice::on_response_failed(GtkInfoBar*, gint response, gpointer self) noexcept {
  if (response == GTK_RESPONSE_CLOSE) static_cast<DownloadNotice*>(self)->dismiss();
}

void DownloadNotice::open_uri(const std::string& uri) {
  if (bar_ == nullptr) return;
  GError* error = nullptr;
  if (!show_uri_as_user(bar_, uri, &error)) {
    const std::string text =
        i18n::fill(_("Could not open {}: {}"),
                   {text::quoted(file_.filename().string()),
                    error != nullptr ? error->message : _("no application for it")});
    g_clear_error(&error);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
  }
}

void DownloadNotice::open_file() {
  gchar* uri = g_filename_to_uri(file_.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  open_uri(uri);
  g_free(uri);
}

// The desktop's file manager shows the folder with the file selected; without one, the
// folder opens in whatever the desktop opens folders with.
void DownloadNotice::show_in_folder() {
  gchar* uri = g_filename_to_uri(file_.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    g_free(uri);
    gchar* folder = g_filename_to_uri(file_.parent_path().c_str(), nullptr, nullptr);
    if (folder != nullptr) open_uri(folder);
    g_free(folder);
    return;
  }
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, guarded<"opening the file manager", on_show_items_done>,
                         new std::weak_ptr<DownloadNotice>(self_));
  g_object_unref(bus);
  g_free(uri);
}

void DownloadNotice::on_show_items_done(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<DownloadNotice>> weak(
      static_cast<std::weak_ptr<DownloadNotice>*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  g_clear_error(&error);
  auto notice = weak->lock();
  if (!notice) return;
  gchar* folder = g_filename_to_uri(notice->file_.parent_path().c_str(), nullptr, nullptr);
  if (folder != nullptr) notice->open_uri(folder);
  g_free(folder);
}

}  // namespace tovina::webview::gtk
