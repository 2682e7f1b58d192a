/*
 * Keeps the time of the latest activating input on a web view and lets each kind of use spend it
 * once. The input handlers stamp a State attached to the view, consume_activation finds it again
 * through the same key, and a committed load resets it. Until watch_user_activation has run for a
 * view, consuming is refused. The input handlers return FALSE so that the event still travels on
 * to WebKit.
 */
#include "webview/gtk/user_activation.h"

#include <array>
#include <chrono>
#include <optional>

#include "common/guard.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-user-activation";

using Clock = std::chrono::steady_clock;

// Long enough for a pop-up after an awaited request; the shell's own links are followed at
// once, so a click elsewhere in the window cannot be lent to a script a moment later.
constexpr auto kLifetime = std::chrono::seconds(5);
constexpr auto kShellActionLifetime = std::chrono::seconds(1);

// Must cover the enumerators of ActivationUse, whose values index the array below: a fifth one
// without a change here would write past its end.
constexpr std::size_t kUses = 4;

struct State {
  std::optional<Clock::time_point> when;
  std::array<bool, kUses> used{};

  void activate() {
    when = Clock::now();
    used.fill(false);
  }
};

State* state_of(WebKitWebView* view) {
  return static_cast<State*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  // GDK reports a double click as an extra GDK_2BUTTON_PRESS besides the ordinary presses, so only
  // the latter count.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
    static_cast<State*>(data)->activate();
  return FALSE;
}

gboolean on_touch(GtkWidget*, GdkEventTouch* event, gpointer data) {
  if (event->type == GDK_TOUCH_END) static_cast<State*>(data)->activate();
  return FALSE;
}

bool activates(const GdkEventKey* event) {
  constexpr auto kModifiers = static_cast<guint>(GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                                 GDK_META_MASK | GDK_HYPER_MASK);
  // Shift and the lock keys are not in the mask: Shift+Enter activates, Ctrl+Enter does not.
  if ((event->state & kModifiers) != 0) return false;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return true;
    default:
      return false;
  }
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (activates(event)) static_cast<State*>(data)->activate();
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) *static_cast<State*>(data) = State{};
}

}  // namespace

void watch_user_activation(WebKitWebView* view) {
  // Attaching a second State would delete the first while the connected handlers still point to
  // it.
  if (state_of(view) != nullptr) return;
  auto* s = new State;
  g_object_set_data_full(G_OBJECT(view), kStateKey, s,
                         [](gpointer p) { delete static_cast<State*>(p); });
  g_signal_connect(view, "button-press-event", G_CALLBACK((guarded<"a click", on_button>)), s);
  g_signal_connect(view, "touch-event", G_CALLBACK((guarded<"a touch", on_touch>)), s);
  g_signal_connect(view, "key-press-event", G_CALLBACK((guarded<"a key press", on_key>)), s);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"a new document's activation", on_load_changed>)), s);
}

bool consume_activation(WebKitWebView* view, ActivationUse use) {
  State* s = view != nullptr ? state_of(view) : nullptr;
  if (s == nullptr || !s->when) return false;
  const auto lifetime = use == ActivationUse::ShellAction ? kShellActionLifetime : kLifetime;
  auto& used = s->used[static_cast<std::size_t>(use)];
  // After a click at 0 s, a Popup at 3 s passes, another at 4 s is refused, a Download at 4 s
  // still passes, and a ShellAction at 2 s is too late. A refusal uses nothing up.
  if (used || Clock::now() - *s->when > lifetime) return false;
  used = true;
  return true;
}

}  // namespace tovina::webview::gtk
