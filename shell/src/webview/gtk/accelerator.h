// Translates the shell's accelerator syntax ("CmdOrCtrl+Shift+P") into GTK's accelerator
// syntax ("<Control><Shift>p"). Portable and pure: any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tovina::webview::gtk {

// Modifiers, case-insensitive: CmdOrCtrl / CommandOrControl / Ctrl / Control → <Control>
// (the Command key is the Control key off macOS); Cmd / Command / Super / Meta → <Super>;
// Shift → <Shift>; Alt / Option → <Alt>. The key comes last: a letter or digit, F1..F24, a
// named key (Enter, Tab, Space, Backspace, Delete, Insert, Escape, Home, End, PageUp,
// PageDown, Up, Down, Left, Right, Plus) or one punctuation character.
// Fails with "invalid accelerator `<text>`: <reason>" for anything else.
Result<std::string> to_gtk_accelerator(std::string_view accelerator);

}  // namespace tovina::webview::gtk
