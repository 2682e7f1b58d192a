// The shell's accelerator syntax ("CmdOrCtrl+Shift+P"): what the shell accepts in a menu, and
// its translation into GTK's accelerator syntax ("<Control><Shift>p"). Portable and pure: any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::webview {

// Modifiers, case-insensitive: CmdOrCtrl / CommandOrControl / Ctrl / Control → <Control>
// (the Command key is the Control key off macOS); Cmd / Command / Super / Meta → <Super>;
// Shift → <Shift>; Alt / Option → <Alt>. The key comes last: a letter or digit, F1..F24, a
// named key (Enter, Tab, Space, Backspace, Delete, Insert, Escape, Home, End, PageUp,
// PageDown, Up, Down, Left, Right, Plus) or one punctuation character.
// Fails with "invalid accelerator `<text>`: <reason>" for anything else.
Result<std::string> to_gtk_accelerator(std::string_view accelerator);

// Every accelerator of the menu is one of the above; fails with the first other one's text.
// A menu that fails is not set, by either backend.
Result<void> check_accelerators(const Menu& menu);

}  // namespace tovina::webview
