#include "webview/gtk/print_page_setup.h"

#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>
#include <utility>

#include "browser/print_page_layout.h"
#include "common/guard.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

constexpr const char* kLayoutKey = "tovina-page-layout";
constexpr const char* kLayoutWorld = "tovina-page-layout";
constexpr const char* kStateKey = "tovina-print-dialog";
// How long the dialog waits for the printer list before it opens without a printer chosen.
constexpr guint kPrinterListDeadlineMs = 1500;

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

// Per view: a print dialog is being prepared or shown, and the page asked to print again
// meanwhile. window.print() returns before the dialog opens, so nothing else keeps a page from
// asking again while it is up.
struct DialogState {
  bool busy = false;
  bool again = false;
};

DialogState* state_of(WebKitWebView* view) {
  return static_cast<DialogState*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

// One print on its way to the dialog: the printers GTK knows of, listed once per print, until
// the list is known or the deadline passes. The view may go meanwhile; it is held weakly.
struct PendingDialog {
  GWeakRef view;
  GObjectPtr<WebKitPrintOperation> operation;
  std::string default_printer;
  std::string file_printer;
  guint deadline = 0;
  bool decided = false;

  PendingDialog(WebKitWebView* v, WebKitPrintOperation* op)
      : operation(GObjectPtr<WebKitPrintOperation>::retain(op)) {
    g_weak_ref_init(&view, v);
  }
  PendingDialog(const PendingDialog&) = delete;
  PendingDialog& operator=(const PendingDialog&) = delete;
  ~PendingDialog() { g_weak_ref_clear(&view); }
};
using Pending = std::shared_ptr<PendingDialog>;

// The listing, the deadline and the dialog's idle each hold one of these.
void drop_pending(gpointer data) {
  delete static_cast<Pending*>(data);
}

void release_when_finished(WebKitPrintOperation* operation, gpointer) {
  g_object_unref(operation);
}

void open_dialog(PendingDialog& p) {
  // Not kept past this, though a listing that never ends keeps the rest.
  GObjectPtr<WebKitPrintOperation> operation = std::move(p.operation);
  auto view =
      GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&p.view)));
  if (!view) return;
  DialogState* state = state_of(view.get());
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
  const bool shown = !gtk_widget_in_destruction(GTK_WIDGET(view.get())) &&
                     gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) &&
                     !gtk_widget_in_destruction(top) && gtk_widget_get_visible(top);
  if (shown) {
    // WebKit's own dialog, modal to the window; it returns when the user has answered.
    if (webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(top)) ==
        WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
      // The pages are drawn after the answer: the operation must live until they are done.
      g_signal_connect(operation.release(), "finished",
                       G_CALLBACK((guarded<"the finished print", release_when_finished>)), nullptr);
  }
  if (state == nullptr) return;
  state->busy = false;
  const bool again = std::exchange(state->again, false);
  if (!shown || !again) return;
  // The print asked for while this dialog was up, as window.print() used to ask it: after the
  // dialog closed, through every print watcher of the view.
  auto next = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view.get()));
  gboolean handled = FALSE;
  g_signal_emit_by_name(view.get(), "print", next.get(), &handled);
}

gboolean on_dialog_due(gpointer data) {
  open_dialog(**static_cast<Pending*>(data));
  return G_SOURCE_REMOVE;
}

// The printer the dialog starts on: the default one, else the file printer, else GTK's choice.
// The dialog opens from the main loop itself, not from inside GTK's listing.
void decide(const Pending& p) {
  if (std::exchange(p->decided, true)) return;
  const std::string& printer = !p->default_printer.empty() ? p->default_printer : p->file_printer;
  GtkPrintSettings* current = webkit_print_operation_get_print_settings(p->operation.get());
  if (!printer.empty() &&
      (current == nullptr || gtk_print_settings_get_printer(current) == nullptr)) {
    auto settings = GObjectPtr<GtkPrintSettings>::adopt(
        current != nullptr ? gtk_print_settings_copy(current) : gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), printer.c_str());
    webkit_print_operation_set_print_settings(p->operation.get(), settings.get());
  }
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, guarded<"the print dialog", on_dialog_due>,
                  new Pending(p), guarded<"the pending print", drop_pending>);
}

gboolean on_printer(GtkPrinter* printer, gpointer data) {
  const Pending& p = *static_cast<Pending*>(data);
  // GTK's "Print to File": the virtual printer that writes PDF (its name is translated).
  if (gtk_printer_is_virtual(printer) && gtk_printer_accepts_pdf(printer) &&
      p->file_printer.empty())
    p->file_printer = gtk_printer_get_name(printer);
  if (!gtk_printer_is_default(printer)) return FALSE;
  p->default_printer = gtk_printer_get_name(printer);
  decide(p);
  return TRUE;  // nothing later changes the choice
}

void on_printers_listed(gpointer data) {
  const Pending& p = *static_cast<Pending*>(data);
  if (p->deadline != 0) g_source_remove(std::exchange(p->deadline, 0));
  decide(p);
  drop_pending(data);
}

// A print system that does not answer leaves the dialog to find its printers itself.
gboolean on_deadline(gpointer data) {
  const Pending& p = *static_cast<Pending*>(data);
  p->deadline = 0;
  decide(p);
  return G_SOURCE_REMOVE;
}

void find_printer_then_open(WebKitWebView* view, WebKitPrintOperation* operation) {
  auto p = std::make_shared<PendingDialog>(view, operation);
  p->deadline = g_timeout_add_full(G_PRIORITY_DEFAULT, kPrinterListDeadlineMs,
                                   guarded<"waiting for the printer list", on_deadline>,
                                   new Pending(p), guarded<"the pending print", drop_pending>);
  // An unfinished listing still calls back later: it holds the pending print until then.
  gtk_enumerate_printers(guarded<"the printer list", on_printer>, new Pending(p),
                         guarded<"the printer list", on_printers_listed>, FALSE);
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

// A print asked for while the view's dialog is being prepared or shown opens after it closes.
gboolean on_print_while_busy(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  auto& state = *static_cast<DialogState*>(data);
  if (!state.busy) return FALSE;
  state.again = true;
  return TRUE;
}

// The last of the view's print handlers: the print is taken over here and its dialog opened
// once the printer to start on is known, without waiting for it in a nested main loop.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  if (const auto* json =
          static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kLayoutKey)))
    apply_layout(operation, page_layout(*json));
  static_cast<DialogState*>(data)->busy = true;
  find_printer_then_open(view, operation);
  return TRUE;
}

}  // namespace

void prepare_print_dialog(WebKitWebView* view) {
  auto* state = new DialogState;
  g_object_set_data_full(G_OBJECT(view), kStateKey, state,
                         [](gpointer p) { delete static_cast<DialogState*>(p); });
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"the page's print layout", on_load_changed>)), nullptr);
  g_signal_connect(view, "print",
                   G_CALLBACK((guarded<"a print during the print dialog", on_print_while_busy>)),
                   state);
  g_signal_connect_after(view, "print", G_CALLBACK((guarded<"the print dialog's start", on_print>)),
                         state);
}

}  // namespace tovina::webview::gtk
