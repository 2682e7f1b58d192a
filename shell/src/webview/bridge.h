// The page command bridge, as far as it is portable: the origin kind of a calling document
// and the routing of one call through the permission check to its handler.
//
// Threads: main thread only (handlers run inside route_invoke).
#pragma once

#include <string_view>

#include "webview/webview.h"

namespace tovina::webview {

// Local when the document's parsed scheme, host and port equal those of the private scheme's
// base ("tovina://localhost"), or, in a dev build, of the development server; otherwise, and
// for a URL that does not parse, remote. The parsed parts are compared exactly, never by
// prefix, so "tovina://localhost.evil.com/" is remote. The result carries the URL as given.
Origin origin_of(std::string_view document_url, const AppDescription& description);

// Runs the permission check (AppDescription::access; the error page passes none), then routes:
// "plugin:<area>|<cmd>" to a registered plug-in of that name or to the shell's own core areas, any
// other name to the app's dispatcher. A refused call is rejected with "Command {} not allowed by
// ACL", a name nobody takes with "Command {} not found". Every call ends settled, now or later by
// the handler that took it.
void route_invoke(App& app, Registrations& registrations, Invoke call);
// The same for a caller whose document was already judged: `from_error_page` is
// is_error_page(call.origin.url, app.description().dev_origin()).
void route_invoke(App& app, Registrations& registrations, Invoke call, bool from_error_page);

}  // namespace tovina::webview
