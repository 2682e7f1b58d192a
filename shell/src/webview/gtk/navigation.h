// The navigation rule (browser/navigation_policy.h) applied to WebKit web views, and what a
// view remembers of its navigations for the downloads they start.
//
// Threads: main thread only. The state lives on the web view and goes with it.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "webview/webview.h"

namespace tovina::webview::gtk {

// Watches the view's navigations: refuses those the rule refuses (the document stays),
// follows the kind of the committed top document, and routes the context menu's download items
// through the shell's downloads as the user's own. The description must outlive the view.
void guard_navigations(WebKitWebView* view, const AppDescription& ctx);

// The answer of a "decide-policy" handler that failed (its guard's fallback): what could not
// be checked does not load.
gboolean refuse_unchecked(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType,
                          gpointer) noexcept;

// The shell is about to load `url` into the view's top frame itself (its first page, a
// navigation the application asked for, a reload).
void expect_shell_navigation(WebKitWebView* view, std::string_view url);

// Whether the user chose to download `uri` from the view's context menu; the record is used up.
// (A click on the page counts through the view's activation, user_activation.h.)
bool take_context_menu_download(WebKitWebView* view, std::string_view uri);

}  // namespace tovina::webview::gtk
