// The texts of the webview layer's own failures: the same from every backend, since a command
// passes them on to its page unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tovina::webview {

// Any operation on a window that has been closed.
inline constexpr char kWindowGoneText[] = "failed to send message to the webview";
inline constexpr char kEmptyUrlText[] = "cannot navigate to an empty URL";
inline constexpr char kEmptyLabelText[] = "a window label must not be empty";
inline std::string label_taken_text(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}
inline constexpr char kDevtoolsOffText[] = "developer tools are not enabled in this build";
// A page call the bridge could not read.
inline constexpr char kMalformedCallText[] = "malformed page call";
// A page call whose last responder went without an answer.
inline constexpr char kDroppedCallText[] = "the call was dropped without an answer";
// Printed on standard error, before the failure, when the start of the loop fails.
inline constexpr char kSetupFailedText[] = "Tovina Desktop setup failed: ";

}  // namespace tovina::webview
