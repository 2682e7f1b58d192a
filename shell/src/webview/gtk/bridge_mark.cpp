#include "webview/gtk/bridge_mark.h"

#include "webview/extension/protocol.h"

namespace tovina::webview::gtk {

void mark_bridge_window(WebKitWebView* view) {
  // Nothing listens: the handler only has to exist, in a world of the shell's own.
  webkit_user_content_manager_register_script_message_handler_in_world(
      webkit_web_view_get_user_content_manager(view), bridge_protocol::kBridgeMark,
      bridge_protocol::kBridgeWorld);
}

}  // namespace tovina::webview::gtk
