// What the webview layer is told about the application, filled from the build's context: the
// layer reads these few facts and never the context itself.
#pragma once

#include "manifest/context.h"
#include "webview/webview.h"

namespace tovina::manifest {

// Copies what the layer needs; the access check runs the context's resolved permissions
// (acl::resolve) and lets a call through unless it is refused.
webview::AppDescription describe(const Context& context);

}  // namespace tovina::manifest
