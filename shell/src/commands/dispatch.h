// The application's command table: its page commands and the dispatch from a name to
// its handler.
//
// Threads: main thread (the bridge delivers page calls there). The server, print and
// site-permission commands run to their end and settle the call before dispatch returns;
// install_available_update and the three secure-value commands (whose credential store may
// wait on its daemon or on the user's unlock prompt) start a task on the async runtime, which
// settles the call later.
#pragma once

#include <string_view>
#include <vector>

#include "webview/webview.h"

namespace tovina::commands {

// The table's names, in table order.
const std::vector<std::string_view>& command_names();

// Takes the call when its name is one of the table's, byte for byte; the handler then owns
// it and settles it. Returns false, leaving the call untouched and unsettled, otherwise.
bool dispatch(webview::App& app, webview::Invoke& call);

}  // namespace tovina::commands
