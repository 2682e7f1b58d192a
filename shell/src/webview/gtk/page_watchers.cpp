#include "webview/gtk/page_watchers.h"

#include <utility>

#include "webview/gtk/context_menu.h"
#include "webview/gtk/navigation.h"
#include "webview/gtk/new_windows.h"
#include "webview/gtk/print_file_compaction.h"
#include "webview/gtk/print_file_name_dialog.h"
#include "webview/gtk/print_loop.h"
#include "webview/gtk/print_page_setup.h"
#include "webview/gtk/user_activation.h"

namespace tovina::webview::gtk {

void watch_page(WebKitWebView* view, PageWatch watch) {
  watch_user_activation(view);
  watch_load_errors(view, watch.description, std::move(watch.load_errors));
  guard_navigations(view, watch.description);
  handle_page_windows(view, watch.description, watch.home);
  if (watch.opener != nullptr) inherit_users_server(view, watch.opener);
  tidy_context_menu(view);
  // "print" handlers: the held print first, then the loop guard, which may end a print before
  // the others see it; the dialog's own handler runs after all of them.
  prepare_print_dialog(view);
  guard_print_loops(view);
  default_print_to_file(view);
  if (watch.opener != nullptr)
    compact_printed_files_as(view, watch.opener);
  else if (watch.runtime != nullptr)
    compact_printed_files(view, *watch.runtime);
}

}  // namespace tovina::webview::gtk
