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

// UI process → web page, no parameters: the page is a child window's (a popup, a link opened in
// a new window), a remote page in a window without a label. Its documents get no interface,
// and the one it shows loses it. Sent as soon as the page exists, before its first document of
// its own commits: that one needs a round trip through the UI process first.
inline constexpr char kNoInterfaceMessage[] = "tovina:no-interface";

}  // namespace tovina::webview::bridge_protocol
