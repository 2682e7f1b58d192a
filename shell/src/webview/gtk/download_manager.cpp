/*
 * Takes on each download WebKit starts in the context, saves it at once, asks about it or refuses
 * it, and has it written to a temporary path that is given its real name at the end. One Entry per
 * download carries the state; WebKit's signals, the notice's answers and the closing of the window
 * move it on. An ended entry is marked Over and stays in the map, because the code that ends it is
 * often running in one of its own handlers. Over entries are erased when the next download starts
 * or by an idle callback.
 */
#include "webview/gtk/download_manager.h"

#include <chrono>
#include <clocale>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "browser/download_files.h"
#include "browser/download_names.h"
#include "browser/download_progress.h"
#include "common/guard.h"
#include "common/text.h"
#include "platform/i18n/i18n.h"
#include "platform/log/log.h"
#include "platform/user_folders/user_folders.h"
#include "webview/gtk/download_notice.h"
#include "webview/gtk/navigation.h"
#include "webview/gtk/request_notice.h"
#include "webview/gtk/user_activation.h"

namespace tovina::webview::gtk {

namespace fs = std::filesystem;

namespace {

// Questions the shell shows at once, in all its windows together: each holds its server's
// connection open, and a browser opens only a few per server. A page that starts more is not
// asked about them.
constexpr int kMaxOpenQuestions = 3;
}  // namespace

// Signal handlers and notice callbacks hold a raw pointer to the entry, so it must keep its
// address and must not be erased while one of them runs.
struct DownloadManager::Entry {
  // Deciding lasts until WebKit asks for a destination, Asking until the user answers, Saving from
  // the choice of the temporary path; a download the user started skips Asking.
  enum class State { Deciding, Asking, Saving, Over };

  DownloadManager* manager = nullptr;
  GObjectPtr<WebKitDownload> download;
  std::vector<SignalConnection> signals;
  // Weak, so the entry does not keep the bar alive: a download can outlast its window, and each
  // use has to check that bar() still gives one.
  std::weak_ptr<DownloadNotice> notice;
  State state = State::Deciding;
  bool user_started = false;
  bool cancelled_by_user = false;
  // Set by the first fail(), which can be reached twice for one download: from the "failed" signal
  // a cancel raises and from the code that cancelled.
  bool reported = false;
  std::string name;
  // An error found here waits until begin(), so a download the user refuses does not complain
  // about its folder.
  Result<fs::path> folder = fs::path();
  fs::path temporary;
  std::string error;  // the reason the shell itself stopped the download
  downloads::ProgressPace pace{std::localeconv()->decimal_point};

  std::shared_ptr<DownloadNotice> bar() const { return notice.lock(); }
  void show_progress();
  void begin();
  void cancel_by_user();
  void finish();
  void fail(const std::string& reason);

  static gboolean on_decide(WebKitDownload*, const gchar* suggested, gpointer data);
  static gboolean on_decide_failed(WebKitDownload*, const gchar*, gpointer data) noexcept;
  static void on_received(WebKitDownload*, guint64, gpointer data);
  static void on_failed(WebKitDownload*, GError* error, gpointer data);
  static void on_finished(WebKitDownload*, gpointer data);
  static void on_view_gone(GtkWidget*, gpointer data);
};

namespace {

Result<fs::path> folder_for_downloads() {
  return user_folders::downloads();
}

}  // namespace

// Called for every chunk that arrives, thousands a second on a fast link: the pace lets
// through the few redraws the eye can follow.
void DownloadManager::Entry::show_progress() {
  WebKitDownload* d = download.get();
  WebKitURIResponse* response = webkit_download_get_response(d);
  // A total of 0 stands for a length not known, either because there is no response yet or because
  // it states none.
  const guint64 total =
      response != nullptr ? webkit_uri_response_get_content_length(response) : guint64{0};
  auto shown =
      pace.update(downloads::Clock::now(), webkit_download_get_received_data_length(d), total);
  if (!shown) return;
  auto n = bar();
  if (!n) return;
  n->progress(name, shown->fraction, shown->text, [this] { cancel_by_user(); });
}

void DownloadManager::Entry::begin() {
  if (!folder) {
    // The reason is stored before the cancel, since the "failed" signal that follows reads it; set
    // later, the bar would show WebKit's own message about a cancelled download instead of the
    // folder's problem.
    error = folder.error();
    webkit_download_cancel(download.get());
    return;
  }
  if (auto made = downloads::ensure_folder(*folder); !made) {
    error = "the folder " + folder->string() + " cannot be made: " + made.error();
    webkit_download_cancel(download.get());
    return;
  }
  temporary = downloads::fresh_temporary_path(*folder);
  state = State::Saving;
  // WebKit then fails the download rather than write over a file that already has the temporary
  // name.
  webkit_download_set_allow_overwrite(download.get(), FALSE);
  webkit_download_set_destination(download.get(), temporary.c_str());
  show_progress();
}

void DownloadManager::Entry::cancel_by_user() {
  if (state == State::Over) return;
  // Set before the cancel so that fail(), if the signal calls it at once, dismisses the bar
  // instead of showing an error.
  cancelled_by_user = true;
  webkit_download_cancel(download.get());
  // A download still waiting for its destination may end without a "failed" signal.
  if (state != State::Over) fail("cancelled");
}

void DownloadManager::Entry::finish() {
  // WebKit emits "finished" after "failed" as well; the state is Over by then, and nothing is
  // placed.
  if (state != State::Saving) return;
  state = State::Over;
  auto placed = downloads::place_download(temporary, *folder, name);
  if (!placed) {
    downloads::remove_temporary(temporary);
    log::info("download",
              "Could not save the download " + text::quoted(name) + ": " + placed.error());
    if (auto n = bar())
      n->failed(i18n::fill(_("Could not save {}: {}"), {text::quoted(name), placed.error()}));
    return;
  }
  log::info("download", "Download saved as " + placed->string());
  if (auto n = bar()) n->saved(*placed);
}

void DownloadManager::Entry::fail(const std::string& reason) {
  state = State::Over;
  if (std::exchange(reported, true)) return;
  downloads::remove_temporary(temporary);
  // The name is still empty when the download ends before a destination was asked for. The log
  // keeps the English words, the bar gets the translated ones.
  const std::string what = name.empty() ? std::string("the file") : text::quoted(name);
  log::info("download", cancelled_by_user ? "Download of " + what + " cancelled"
                                          : "Download of " + what +
                                                " failed: " + (error.empty() ? reason : error));
  auto n = bar();
  if (!n) return;
  const std::string shown = name.empty() ? std::string(_("the file")) : text::quoted(name);
  if (cancelled_by_user) {
    n->dismiss();
    return;
  }
  n->failed(i18n::fill(_("Could not download {}: {}."), {shown, error.empty() ? reason : error}));
}

DownloadManager::DownloadManager(WebKitWebContext* context) {
  started_ = SignalConnection(
      context,
      g_signal_connect(
          context, "download-started",
          G_CALLBACK((guarded<"the download-started handler", on_started, on_start_failed>)),
          this));
  // What a shell that ended mid-download left behind.
  if (auto folder = folder_for_downloads()) {
    // The cutoff is 24 hours before now, so a shell started at noon passes yesterday's noon and a
    // download begun this morning falls after it.
    downloads::remove_stale_temporaries(*folder,
                                        fs::file_time_type::clock::now() - std::chrono::hours(24));
  }
}

DownloadManager::~DownloadManager() {
  started_.disconnect();
  if (tidy_ != 0) g_source_remove(tidy_);
  for (auto& [d, entry] : entries_) {
    // Disconnected before the cancel, so that no "failed" handler runs on an entry being torn
    // down; the temporary file is therefore removed here and not by fail().
    entry->signals.clear();
    if (entry->state != Entry::State::Over) {
      webkit_download_cancel(d);
      downloads::remove_temporary(entry->temporary);
    }
  }
}

// Counted afresh from the states, so there is no separate counter to keep in step when a question
// is answered or its window closes.
int DownloadManager::open_questions() const {
  int n = 0;
  for (const auto& [d, e] : entries_) {
    if (e->state == Entry::State::Asking) ++n;
  }
  return n;
}

// For callers inside an entry's own handler, where erasing it directly would destroy the object in
// use. A nonzero tidy_ means a callback is already waiting.
void DownloadManager::tidy_soon() {
  if (tidy_ != 0) return;
  tidy_ = g_idle_add(guarded<"tidying the downloads", on_tidy>, this);
}

gboolean DownloadManager::on_tidy(gpointer self) {
  auto* m = static_cast<DownloadManager*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared for the destructor not to
  // remove it again and for tidy_soon() to be able to add another.
  m->tidy_ = 0;
  std::erase_if(m->entries_, [](const auto& e) { return e.second->state == Entry::State::Over; });
  return G_SOURCE_REMOVE;
}

void DownloadManager::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  static_cast<DownloadManager*>(self)->start(download);
}

void DownloadManager::on_start_failed(WebKitWebContext*, WebKitDownload* download,
                                      gpointer) noexcept {
  webkit_download_cancel(download);
}

void DownloadManager::start(WebKitDownload* download) {
  std::erase_if(entries_, [](const auto& e) { return e.second->state == Entry::State::Over; });
  auto owned = std::make_unique<Entry>();
  Entry* e = owned.get();
  e->manager = this;
  // The reference also keeps the pointer good as the map's key for as long as the entry is there.
  e->download = GObjectPtr<WebKitDownload>::retain(download);
  // The view and the request may both be null, and without either the download does not count as
  // started by the user. A context menu choice is tried first, and if it matches, the page's
  // activation is not consumed.
  WebKitWebView* view = webkit_download_get_web_view(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  // One click saves one file: the activation is used up by the first download it allows.
  e->user_started =
      view != nullptr && uri != nullptr &&
      (take_context_menu_download(view, uri) || consume_activation(view, ActivationUse::Download));
  // Without a view the weak pointer stays empty, which counts as expired, so that case takes the
  // same way out below.
  if (view != nullptr) e->notice = DownloadNotice::create(view);
  if (e->notice.expired()) {
    // Nowhere to show it, so nobody could see or answer it.
    e->state = Entry::State::Over;
    webkit_download_cancel(download);
    return;
  }
  // Only the unique_ptr moves into the map, so "e" still points to the entry when the handlers are
  // connected.
  entries_.emplace(download, std::move(owned));

  const auto connect = [&](const char* signal, GCallback handler) {
    e->signals.emplace_back(download, g_signal_connect(download, signal, handler, e));
  };
  connect("decide-destination", G_CALLBACK((guarded<"a download's decide-destination handler",
                                                    Entry::on_decide, Entry::on_decide_failed>)));
  connect("received-data",
          G_CALLBACK((guarded<"a download's received-data handler", Entry::on_received>)));
  connect("failed", G_CALLBACK((guarded<"a download's failed handler", Entry::on_failed>)));
  connect("finished", G_CALLBACK((guarded<"a download's finished handler", Entry::on_finished>)));
  e->signals.emplace_back(
      view, g_signal_connect(
                view, "destroy",
                G_CALLBACK((guarded<"a download's closed window", Entry::on_view_gone>)), e));
}

// A question nobody can answer any more is answered no: the download and the server's
// connection go now, not when the shell ends. What is being saved goes on.
void DownloadManager::Entry::on_view_gone(GtkWidget*, gpointer data) {
  auto* e = static_cast<Entry*>(data);
  // A download in Saving needs no answer, so it carries on without its bar.
  if (e->state != State::Deciding && e->state != State::Asking) return;
  e->error = "its window was closed";
  webkit_download_cancel(e->download.get());
  // Called directly too, because a cancel before the destination is set may bring no "failed"
  // signal; if it did, this second call returns early.
  e->fail(e->error);
  e->manager->tidy_soon();
}

// The entry is still Deciding while the questions are counted, so it does not count itself: with
// two open it becomes the third, with three open it is refused.
gboolean DownloadManager::Entry::on_decide(WebKitDownload*, const gchar* suggested, gpointer data) {
  auto* e = static_cast<Entry*>(data);
  e->name = downloads::safe_file_name(suggested != nullptr ? suggested : "");
  e->folder = folder_for_downloads();
  if (e->user_started) {
    e->begin();
  } else if (e->manager->open_questions() >= kMaxOpenQuestions) {
    // Ends it as a user's cancel would, so the bar is dismissed without an error, and the refusal
    // is counted for the view instead.
    e->cancel_by_user();
    if (WebKitWebView* view = webkit_download_get_web_view(e->download.get()))
      count_refused(view, Refused::Downloads);
  } else {
    e->state = State::Asking;
    if (auto n = e->bar()) {
      n->ask(e->name, [e](bool save) {
        // An answer that comes after the question is settled, for example because its window
        // closed, changes nothing.
        if (e->state != State::Asking) return;
        log::info("download", std::string(save ? "The user accepted" : "The user refused") +
                                  " the download of " + text::quoted(e->name) +
                                  ", which no click started");
        if (save) {
          e->begin();
        } else {
          e->cancel_by_user();
        }
      });
    }
  }
  // The destination is set now or once the user has answered.
  return TRUE;
}

gboolean DownloadManager::Entry::on_decide_failed(WebKitDownload*, const gchar*,
                                                  gpointer data) noexcept {
  // TRUE claims the signal, so WebKit does not go on to choose a destination of its own for the
  // cancelled download.
  webkit_download_cancel(static_cast<Entry*>(data)->download.get());
  return TRUE;
}

void DownloadManager::Entry::on_received(WebKitDownload*, guint64, gpointer data) {
  static_cast<Entry*>(data)->show_progress();
}

// Cancels made by the shell arrive here as well; a reason already stored in the entry wins over
// WebKit's message.
void DownloadManager::Entry::on_failed(WebKitDownload*, GError* error, gpointer data) {
  static_cast<Entry*>(data)->fail(error != nullptr ? error->message : "unknown error");
}

void DownloadManager::Entry::on_finished(WebKitDownload*, gpointer data) {
  static_cast<Entry*>(data)->finish();
}

}  // namespace tovina::webview::gtk
