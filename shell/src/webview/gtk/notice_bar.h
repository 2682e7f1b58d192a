// The bars a window shows about its page: downloads (below the web view), what a page asked
// for and did not get (above it), and a site's permission question. One kind of bar for all:
// a GtkInfoBar with a text (and, for a download, more beside it), kept in an area of its own
// on the web view, of which a window keeps the few latest that have nothing left to do.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tovina::webview::gtk {

// Bars a window keeps of one area once they have nothing left to do; a new bar makes room.
inline constexpr int kKeptNotices = 3;

// A strip for bars, recorded on the view under `key`; the view keeps it alive and the window
// destroys both together.
GtkWidget* notice_area_new(WebKitWebView* view, const char* key);
// The view's strip under `key`, while it is in a window.
GtkWidget* notice_area_of(WebKitWebView* view, const char* key);

struct NoticeBar {
  GtkWidget* bar = nullptr;
  GtkWidget* content = nullptr;  // the row the bar's widgets go in
  GtkWidget* label = nullptr;    // the text, first in the row
};

// How a text longer than the bar is shown: on more lines, or cut in the middle (to at most
// `max_chars` characters when that is above 0).
enum class LongText { Wrap, Shorten };

// A new bar with `text`, shown (the area too) at the end of `area`, named `text` for assistive
// technologies, its close button "Close this bar". A bar with a `subject`
// replaces the older one of the same subject; before it is added, the settled bars beyond
// kKeptNotices - 1 go (see set_notice_settled).
NoticeBar notice_bar_new(GtkWidget* area, GtkMessageType type, std::string_view text,
                         LongText long_text, std::string_view subject = {}, int max_chars = 0);

// Whether a bar has nothing left to do (a saved download, an offer): such bars make room.
void set_notice_settled(GtkWidget* bar, bool settled);

// The area's bar of `subject`, or null.
GtkWidget* notice_of_subject(GtkWidget* area, std::string_view subject);

// What assistive technologies call the bar: what it is about ("Download “report.csv”"), not
// GTK's name of its kind ("Information"), which GTK puts back whenever the kind changes, so
// call this after every gtk_info_bar_set_message_type.
void set_notice_name(GtkWidget* bar, const std::string& name);

// What assistive technologies call the bar's own close button, which GTK leaves unnamed; also
// its tooltip.
void name_close_button(GtkWidget* bar, const std::string& name);

// Hides the bar now and destroys it from the loop, outside the signal that asked for it.
void dismiss_notice(GtkWidget* bar) noexcept;

}  // namespace tovina::webview::gtk
