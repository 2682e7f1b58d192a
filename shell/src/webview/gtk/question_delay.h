// Security questions (a site's permission, a download nobody clicked for, a pop-up) take no
// input for a moment after they appear. A page can put such a question under the pointer
// just where it expects the user's next click; the delay keeps that click from answering a
// question the user has not read. A click that began before the question appeared is never
// taken either: its press went to what was under the pointer then.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>

namespace tovina::webview::gtk {

// How long a question ignores input once it is on screen.
inline constexpr guint kQuestionInputDelayMs = 750;

// Makes `answers` (the widget holding a question's buttons) insensitive now, and sensitive
// again once it has been on screen for kQuestionInputDelayMs: counted from now when it is on
// screen already, else from when it appears. Called again for a new question in the same
// bar, the count starts over.
void hold_off_input(GtkWidget* answers);

}  // namespace tovina::webview::gtk
