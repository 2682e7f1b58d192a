/*
 * Hooks a view's prints and, when one ends without failure in a local PDF, hands that file to a
 * worker that tries to shrink it. The runtime is kept as a pointer on the view, which is where a
 * child window finds its opener's. Each print gets a job record shared by the operation's
 * handlers: the failure handler marks it, the finish handler reads it and starts the work. The
 * worker gets copies, as the record goes with the operation.
 */
#include "webview/gtk/print_file_compaction.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/file_replace.h"
#include "common/guard.h"
#include "platform/log/log.h"
#include "platform/pdf/compact_pdf.h"

namespace tovina::webview::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRuntimeKey = "tovina-print-runtime";

struct PrintJob {
  Runtime* runtime = nullptr;
  // A file older than this was not written by this print. A second early: file times are
  // coarser than the clock.
  std::chrono::system_clock::time_point started;
  // WebKit emits "finished" after "failed" too, so on_finished needs this to tell the two ends
  // apart.
  bool failed = false;
};

void compact(const fs::path& file, std::chrono::system_clock::time_point started) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  // A print begun at 12:00:05.4 has 12:00:04.4 as its start: its file stamped 12:00:05.0 passes,
  // while one last changed at 11:59 is left alone.
  if (modified < started) return;
  std::ifstream in(file, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return;
  // on_finished lets a missing format setting through, so the content decides here.
  if (!original.starts_with("%PDF-")) return;
  const auto smaller = pdf::compact_pdf(original);
  if (!smaller) {
    log::warning("print", "The printed PDF stays as written: " + smaller.error());
    return;
  }
  if (smaller->size() >= original.size()) return;
  // The mask drops the file type and keeps the permissions: 0100644 becomes 0644.
  if (auto replaced = replace_file(file, *smaller, st.st_mode & 07777); !replaced)
    log::warning("print", "The printed PDF stays as written: " + replaced.error());
}

void on_failed(WebKitPrintOperation*, GError*, gpointer data) {
  static_cast<PrintJob*>(data)->failed = true;
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
  const auto& job = *static_cast<PrintJob*>(data);
  if (job.failed) return;
  // Read only now, since the user may have changed the destination in the dialog after "print" was
  // emitted.
  GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
  if (settings == nullptr) return;
  const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
  const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  if (uri == nullptr || (format != nullptr && g_strcmp0(format, "pdf") != 0)) return;
  gchar* name = g_filename_from_uri(uri, nullptr, nullptr);
  if (name == nullptr) return;
  fs::path file(name);
  g_free(name);
  job.runtime->spawn([file = std::move(file), started = job.started] { compact(file, started); });
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  auto* runtime = static_cast<Runtime*>(g_object_get_data(G_OBJECT(view), kRuntimeKey));
  if (runtime == nullptr) return FALSE;
  auto* job = new PrintJob{runtime, std::chrono::system_clock::now() - std::chrono::seconds(1)};
  g_signal_connect(operation, "failed", G_CALLBACK((guarded<"a failed print", on_failed>)), job);
  // This closure owns the job, so it is freed even when the dialog is cancelled and "finished"
  // never comes.
  g_signal_connect_data(
      operation, "finished", G_CALLBACK((guarded<"the printed file", on_finished>)), job,
      [](gpointer p, GClosure*) { delete static_cast<PrintJob*>(p); }, GConnectFlags{});
  return FALSE;
}

}  // namespace

void compact_printed_files(WebKitWebView* view, Runtime& runtime) {
  g_object_set_data(G_OBJECT(view), kRuntimeKey, &runtime);
  g_signal_connect(view, "print", G_CALLBACK((guarded<"the printed file", on_print>)), nullptr);
}

// The opener must have been set up first: without a runtime on it, no handler is connected.
void compact_printed_files_as(WebKitWebView* view, WebKitWebView* opener) {
  if (auto* runtime = static_cast<Runtime*>(g_object_get_data(G_OBJECT(opener), kRuntimeKey)))
    compact_printed_files(view, *runtime);
}

}  // namespace tovina::webview::gtk
