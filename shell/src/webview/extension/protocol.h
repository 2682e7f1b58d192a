// The messages between the web-process extension and the user-interface process. Both sides
// include this header; it names the GVariant formats so the two cannot drift apart.
#pragma once

namespace tovina::webview::bridge_protocol {

// Web process → UI process, one per page call; the UI process answers through the message's
// reply. Parameters: command name, document URL of the calling frame (read by the extension
// when the call is made, never taken from the page), whether the payload is raw bytes, the
// arguments as JSON text (when not bytes), the raw bytes (when bytes).
inline constexpr char kInvokeMessage[] = "tovina:invoke";
inline constexpr char kInvokeFormat[] = "(ssbsay)";

// The reply: whether the call was resolved (true) or rejected (false), and the value as JSON.
inline constexpr char kReplyMessage[] = "tovina:reply";
inline constexpr char kReplyFormat[] = "(bs)";

// Initialization data of the extension: the plug-in scripts, in registration order, to be
// evaluated after the injected script interface.
inline constexpr char kInitFormat[] = "as";

// Which pages get the interface: those of the shell's own windows, whose views carry a script
// message handler of this name in a script world of this name (a world the page cannot enter).
// The views of child windows (popups, links opened in a new window) carry none. The mark
// travels with the page's creation, so the extension knows before the page's first script.
inline constexpr char kBridgeWorld[] = "tovina-bridge";
inline constexpr char kBridgeMark[] = "tovinaBridgeWindow";

}  // namespace tovina::webview::bridge_protocol
