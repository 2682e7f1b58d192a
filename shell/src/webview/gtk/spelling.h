// Spell checking in the pages' text fields, in the languages of the user's locale for which a
// dictionary is installed (Debian's hunspell-* packages); WebKit then puts its suggestions
// into the context menu.
//
// Threads: main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tovina::webview::gtk {

// Turns checking on when at least one of the locale's languages has a dictionary.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace tovina::webview::gtk
