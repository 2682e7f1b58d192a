// Spell checking in the pages' text fields, in the languages of the user's locale for which a
// dictionary is installed (Debian's hunspell-* packages); WebKit then puts its suggestions
// into the context menu.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

// Turns checking on when at least one of the locale's languages has a dictionary. Loading the
// dictionaries takes a tenth of a second or more, so it waits until the main loop is idle
// (after the first window is up); a locale without a language costs nothing.
void enable_spell_checking_when_idle(WebKitWebContext* context);

}  // namespace tovina::webview::gtk
