/*
 * Fills in the settings of each print operation that reaches its handler, then lets the signal go
 * on, so the dialog opened by a later handler starts from them. The file name comes from the
 * page's title and address and is checked against the download folder. If the folder or either URI
 * cannot be had, the operation keeps the settings it came with.
 */
#include "webview/gtk/print_file_name_dialog.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "browser/download_files.h"
#include "browser/download_names.h"
#include "browser/print_file_name.h"
#include "common/guard.h"
#include "platform/user_folders/user_folders.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

namespace fs = std::filesystem;

// on_print cuts this off the file name to get the dialog's base name, so the name has to end in
// it: "Invoice.pdf" has 11 characters, and 11 less 4 leaves "Invoice".
constexpr std::string_view kExtension = ".pdf";

// Before WebKit opens its dialog for the page's window.print(). Whatever is not set here keeps
// GTK's own default.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  const auto found = user_folders::downloads();
  // Without the folder GTK's own default stays.
  if (!found || !downloads::ensure_folder(*found)) return FALSE;
  const fs::path& folder = *found;
  const char* title = webkit_web_view_get_title(view);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string name =
      unused_file_name(print_file_name(title != nullptr ? title : "", uri != nullptr ? uri : ""),
                       [&](const std::string& candidate) {
                         std::error_code ec;
                         // symlink_status does not follow links, so a dangling link also counts as
                         // a taken name.
                         return fs::exists(fs::symlink_status(folder / candidate, ec));
                       });
  const fs::path file = folder / name;

  // Working on a copy keeps what is already set, and the operation is changed only once both URIs
  // exist.
  GtkPrintSettings* current = webkit_print_operation_get_print_settings(operation);
  auto settings = GObjectPtr<GtkPrintSettings>::adopt(
      current != nullptr ? gtk_print_settings_copy(current) : gtk_print_settings_new());
  gchar* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  gchar* file_uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (folder_uri != nullptr && file_uri != nullptr) {
    // The dialog's file field takes folder and base name; the file printer writes to the URI.
    const std::string basename = name.substr(0, name.size() - kExtension.size());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_DIR, folder_uri);
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_BASENAME, basename.c_str());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, file_uri);
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    webkit_print_operation_set_print_settings(operation, settings.get());
  }
  g_free(folder_uri);
  g_free(file_uri);
  return FALSE;
}

}  // namespace

void default_print_to_file(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK((guarded<"the print defaults", on_print>)), nullptr);
}

}  // namespace tovina::webview::gtk
