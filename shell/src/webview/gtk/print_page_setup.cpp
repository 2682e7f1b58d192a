#include "webview/gtk/print_page_setup.h"

#include <gtk/gtkunixprint.h>

#include <string>

#include "browser/print_page_layout.h"
#include "common/guard.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

constexpr const char* kLayoutKey = "tovina-page-layout";
constexpr const char* kLayoutWorld = "tovina-page-layout";

// The declarations of the page's unnamed `@page` rules for print, read in a world of the
// shell's own so the page's scripts cannot change what is read. Style sheets of other origins
// cannot be read and are skipped.
constexpr const char* kReadLayout = R"js((() => {
  const out = {};
  const forPrint = (media) => !media || !media.mediaText ||
      /(^|,)\s*(all|print)\b/i.test(media.mediaText);
  const visit = (rules) => {
    for (const rule of rules) {
      if (rule instanceof CSSPageRule) {
        if (rule.selectorText) continue;
        for (const name of ["size", "margin-top", "margin-right", "margin-bottom", "margin-left"]) {
          const value = rule.style.getPropertyValue(name);
          if (value) out[name] = value;
        }
      } else if (rule instanceof CSSMediaRule) {
        if (forPrint(rule.media)) visit(rule.cssRules);
      }
    }
  };
  for (const sheet of document.styleSheets) {
    try {
      if (forPrint(sheet.media)) visit(sheet.cssRules);
    } catch (e) {}
  }
  return JSON.stringify(out);
})())js";

void on_layout_read(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    g_error_free(error);
    return;
  }
  if (jsc_value_is_string(value)) {
    gchar* json = jsc_value_to_string(value);
    g_object_set_data_full(source, kLayoutKey, new std::string(json),
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    g_free(json);
  }
  g_object_unref(value);
}

// Read once the document and its style sheets are in, so the print needs no round trip to a
// web process that window.print() keeps waiting.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) g_object_set_data(G_OBJECT(view), kLayoutKey, nullptr);
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_evaluate_javascript(view, kReadLayout, -1, kLayoutWorld, nullptr, nullptr,
                                      guarded<"the page's print layout", on_layout_read>, nullptr);
}

// The printers GTK knows of, listed once per print: the default one, else the file printer.
struct PrinterSearch {
  std::string default_printer;
  std::string file_printer;
  GMainLoop* loop = nullptr;
  bool done = false;
  bool abandoned = false;
};

gboolean on_printer(GtkPrinter* printer, gpointer data) {
  auto& s = *static_cast<PrinterSearch*>(data);
  if (gtk_printer_is_default(printer) && s.default_printer.empty())
    s.default_printer = gtk_printer_get_name(printer);
  // GTK's "Print to File": the virtual printer that writes PDF (its name is translated).
  if (gtk_printer_is_virtual(printer) && gtk_printer_accepts_pdf(printer) && s.file_printer.empty())
    s.file_printer = gtk_printer_get_name(printer);
  return FALSE;
}

void on_printers_listed(gpointer data) {
  auto* s = static_cast<PrinterSearch*>(data);
  if (s->abandoned) {
    delete s;
    return;
  }
  s->done = true;
  if (s->loop != nullptr) g_main_loop_quit(s->loop);
}

gboolean on_search_timeout(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

// The printer the dialog should start on; empty when none is known. The print signal must
// answer before WebKit opens its dialog, so the listing waits here, briefly: a print system
// that does not answer leaves the dialog to find its printers itself.
std::string chosen_printer() {
  auto* s = new PrinterSearch;
  gtk_enumerate_printers(on_printer, s, on_printers_listed, FALSE);
  if (!s->done) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    s->loop = loop;
    const guint timer = g_timeout_add(1500, on_search_timeout, loop);
    g_main_loop_run(loop);
    if (!s->done) g_source_remove(timer);
    s->loop = nullptr;
    g_main_loop_unref(loop);
  }
  std::string chosen = !s->default_printer.empty() ? s->default_printer : s->file_printer;
  // An unfinished listing still calls back later: its state lives until then.
  if (s->done)
    delete s;
  else
    s->abandoned = true;
  return chosen;
}

void apply_layout(WebKitPrintOperation* operation, const PageLayout& layout) {
  if (!layout.paper && !layout.landscape && !layout.margin_top_mm && !layout.margin_right_mm &&
      !layout.margin_bottom_mm && !layout.margin_left_mm)
    return;
  GtkPageSetup* current = webkit_print_operation_get_page_setup(operation);
  auto setup = GObjectPtr<GtkPageSetup>::adopt(current != nullptr ? gtk_page_setup_copy(current)
                                                                  : gtk_page_setup_new());
  if (layout.paper) {
    GtkPaperSize* paper =
        !layout.paper->name.empty()
            ? gtk_paper_size_new(layout.paper->name.c_str())
            : gtk_paper_size_new_custom("tovina-page", "Page size", layout.paper->width_mm,
                                        layout.paper->height_mm, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(setup.get(), paper);
    gtk_paper_size_free(paper);
  }
  gtk_page_setup_set_orientation(setup.get(), layout.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                               : GTK_PAGE_ORIENTATION_PORTRAIT);
  if (layout.margin_top_mm)
    gtk_page_setup_set_top_margin(setup.get(), *layout.margin_top_mm, GTK_UNIT_MM);
  if (layout.margin_right_mm)
    gtk_page_setup_set_right_margin(setup.get(), *layout.margin_right_mm, GTK_UNIT_MM);
  if (layout.margin_bottom_mm)
    gtk_page_setup_set_bottom_margin(setup.get(), *layout.margin_bottom_mm, GTK_UNIT_MM);
  if (layout.margin_left_mm)
    gtk_page_setup_set_left_margin(setup.get(), *layout.margin_left_mm, GTK_UNIT_MM);
  webkit_print_operation_set_page_setup(operation, setup.get());
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  if (const auto* json =
          static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kLayoutKey)))
    apply_layout(operation, page_layout(*json));
  GtkPrintSettings* current = webkit_print_operation_get_print_settings(operation);
  if (current != nullptr && gtk_print_settings_get_printer(current) != nullptr) return FALSE;
  const std::string printer = chosen_printer();
  if (printer.empty()) return FALSE;
  auto settings = GObjectPtr<GtkPrintSettings>::adopt(
      current != nullptr ? gtk_print_settings_copy(current) : gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), printer.c_str());
  webkit_print_operation_set_print_settings(operation, settings.get());
  return FALSE;
}

}  // namespace

void prepare_print_dialog(WebKitWebView* view) {
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"the page's print layout", on_load_changed>)), nullptr);
  g_signal_connect(view, "print", G_CALLBACK((guarded<"the print dialog's start", on_print>)),
                   nullptr);
}

}  // namespace tovina::webview::gtk
