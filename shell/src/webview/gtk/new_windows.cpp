#include "webview/gtk/new_windows.h"

#include <memory>
#include <optional>
#include <string>

#include "browser/new_window_policy.h"
#include "common/guard.h"
#include "common/text.h"
#include "platform/i18n/i18n.h"
#include "webview/gtk/child_window.h"
#include "webview/gtk/desktop_launch.h"
#include "webview/gtk/navigation.h"
#include "webview/gtk/request_notice.h"
#include "webview/gtk/user_activation.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-page-windows";

// Child windows one window may have open at once; a page that opens more gets none of them.
constexpr std::size_t kMaxChildWindows = 20;
// What one document may have offered at once; the notice area keeps no more.
constexpr unsigned kMaxOffers = 3;

struct State {
  const AppDescription* ctx = nullptr;
  std::string home;
  // The user's server: the main window's home, handed down to the windows opened from it.
  std::string server;
  std::string current;  // the committed top document
  unsigned offers = 0;  // notices offered for the current document
};

AddressRules rules_of(const State& s) {
  return {s.ctx->dev_origin(), s.ctx->desktop_schemes};
}

State* state_of(WebKitWebView* view) {
  return static_cast<State*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// What the user's activation of the view is used for when it lets `destination` happen.
std::optional<ActivationUse> use_for(Destination destination) {
  switch (destination) {
    case Destination::ChildWindow:
      return ActivationUse::Popup;
    case Destination::Browser:
    case Destination::Desktop:
      return ActivationUse::Desktop;
    case Destination::Stay:
    case Destination::Refuse:
      break;
  }
  return std::nullopt;
}

// The decision as if the user had asked; when that needs the user, it stands only if the
// view's activation is there for it (and is used up), else the decision without the user.
// WebKit's own gesture flag is not enough: it is set for everything a click's handler does, so
// one click could open any number of windows.
template <typename Request, typename Decide>
Decision decide_with_activation(WebKitWebView* view, State& s, Request request, Decide decide) {
  request.user_gesture = true;
  Decision d = decide(request, rules_of(s));
  const auto use = use_for(d.destination);
  if (use && !consume_activation(view, *use)) {
    request.user_gesture = false;
    d = decide(request, rules_of(s));
  }
  return d;
}

// A child window's own server: its first page, or for a window without one yet (about:blank,
// a blob) the opener's document.
std::string child_home(const State& s, const std::string& uri) {
  return address_kind(uri, rules_of(s)) == AddressKind::Web ? uri : s.current;
}

void tell_refused(WebKitWebView* view, const std::string& uri) {
  tell(view, i18n::fill(_("This page tried to open \u201C{}\u201D, which Tovina Desktop does not "
                          "hand to other applications."),
                        {uri}));
}

void offer(WebKitWebView* view, State& s, const std::string& uri, Destination destination) {
  if (s.offers >= kMaxOffers) {
    count_refused(view, Refused::Windows);
    return;
  }
  ++s.offers;
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, view);
  std::shared_ptr<GWeakRef> ref(weak, [](GWeakRef* r) {
    g_weak_ref_clear(r);
    delete r;
  });
  offer_to_open(view, uri, [ref, uri, destination, ctx = s.ctx, home = child_home(s, uri)] {
    auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(ref.get()));
    if (v == nullptr) return;
    if (destination != Destination::ChildWindow)
      hand_to_desktop(v, uri);
    else if (open_child_windows(v) >= kMaxChildWindows)
      count_refused(v, Refused::Windows);
    else
      open_child_window(v, *ctx, uri, home, ChildOpening::Unrelated);
    g_object_unref(v);
  });
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& s = *static_cast<State*>(data);
  const std::string uri = request_uri(action);
  const NewWindowRequest request{
      uri,
      {s.home, s.current},
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      false};  // the user's part: decide_with_activation
  const Decision d = decide_with_activation(view, s, request, decide_new_window);
  if (d.ask_first) {
    offer(view, s, uri, d.destination);
    return nullptr;
  }
  switch (d.destination) {
    case Destination::ChildWindow:
      if (open_child_windows(view) >= kMaxChildWindows) {
        count_refused(view, Refused::Windows);
        return nullptr;
      }
      return GTK_WIDGET(
          open_child_window(view, *s.ctx, uri, child_home(s, uri), ChildOpening::Related));
    case Destination::Browser:
    case Destination::Desktop:
      hand_to_desktop(view, uri);
      return nullptr;
    case Destination::Refuse:
      if (d.tell) tell_refused(view, uri);
      return nullptr;
    case Destination::Stay:
      return nullptr;
  }
  return nullptr;
}

bool decide_action(WebKitWebView* view, State& s, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const std::string uri = request_uri(action);
  const TopNavigationRequest request{
      uri,
      {s.home, s.current},
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      false,  // the user's part: decide_with_activation
      webkit_navigation_action_is_redirect(action) != FALSE};
  const Decision d = decide_with_activation(view, s, request, decide_top_navigation);
  // A refused address is refused once it is known to be the top document (its response):
  // WebKit does not say here whether the navigation is a frame's.
  if (d.destination == Destination::Refuse && d.tell) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    tell_refused(view, uri);
    return true;
  }
  if (d.destination != Destination::Browser && d.destination != Destination::Desktop) return false;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (d.ask_first) {
    offer(view, s, uri, d.destination);
  } else {
    hand_to_desktop(view, uri);
  }
  return true;
}

bool decide_response(State& s, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  // What becomes a download is not shown: a data: link with a download attribute still saves.
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const TopNavigationRequest top{uri != nullptr ? uri : "", {s.home, s.current}};
  if (decide_top_navigation(top, rules_of(s)).destination != Destination::Refuse) return false;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& s = *static_cast<State*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_action(view, s, WEBKIT_NAVIGATION_POLICY_DECISION(decision)) ? TRUE : FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(s, WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
    default:
      return FALSE;  // new windows: on_create
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  auto& s = *static_cast<State*>(data);
  s.current = uri != nullptr ? uri : "";
  s.offers = 0;
}

}  // namespace

void handle_page_windows(WebKitWebView* view, const AppDescription& ctx, std::string_view home) {
  auto* s = new State;
  s->ctx = &ctx;
  s->home = std::string(home);
  s->server = s->home;
  g_object_set_data_full(G_OBJECT(view), kStateKey, s,
                         [](gpointer p) { delete static_cast<State*>(p); });
  // Every window.open comes to "create", where the shell decides and shows what it refused.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view),
                                                                TRUE);
  // Nothing opens where the decision failed.
  g_signal_connect(view, "create", G_CALLBACK((guarded<"a page's new window", on_create>)), s);
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK((guarded<"a page's leaving check", on_decide_policy, refuse_unchecked>)), s);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"a page's new document", on_load_changed>)), s);
  watch_user_activation(view);
}

void set_home_page(WebKitWebView* view, std::string_view url) {
  if (State* s = state_of(view)) s->home = s->server = std::string(url);
}

std::string users_server(WebKitWebView* view) {
  const State* s = state_of(view);
  return s != nullptr ? s->server : std::string();
}

void inherit_users_server(WebKitWebView* child, WebKitWebView* opener) {
  if (State* s = state_of(child)) s->server = users_server(opener);
}

void hand_to_desktop(WebKitWebView* view, const std::string& uri) {
  GError* error = nullptr;
  if (!show_uri_as_user(GTK_WIDGET(view), uri, &error)) {
    g_clear_error(&error);
    tell(view, i18n::fill(_("No application of this computer opens {}."), {text::quoted(uri)}));
  }
}

}  // namespace tovina::webview::gtk
