#include "webview/gtk/navigation.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "browser/error_page.h"
#include "browser/navigation_policy.h"
#include "common/guard.h"
#include "platform/i18n/i18n.h"
#include "platform/url/url.h"
#include "webview/bridge.h"
#include "webview/gtk/gobject_ptr.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-navigation-state";
// A context menu item's download that has not started by then never will.
constexpr auto kGestureLifetime = std::chrono::seconds(30);
constexpr std::size_t kMaxGestures = 8;

using Clock = std::chrono::steady_clock;

// URLs as WebKit will report them, so the shell's own load is recognised after WebKit has
// normalised it.
std::string canonical(std::string_view url) {
  // A text that does not parse is compared as it stands.
  auto parsed = url::parse(url);
  return parsed ? parsed->href() : std::string(url);
}

// Lives as long as the view. The current kind is empty until the first document commits, and the
// policy receives it that way.
struct ViewState {
  const AppDescription* ctx = nullptr;
  std::optional<OriginKind> current;  // the committed top document's kind
  std::string shell_load;             // canonical URL of the shell's pending load, if any
  std::string last_request;           // the last top-frame request allowed, for redirects
  struct Gesture {
    std::string uri;
    Clock::time_point when;
  };
  std::deque<Gesture> gestures;

  // Entries are added in time order, so the oldest is in front and dropping from there is enough.
  // With 32 fresh entries, one is dropped and the new one brings the list back to 32.
  void record_gesture(std::string uri) {
    const auto now = Clock::now();
    while (!gestures.empty() &&
           (gestures.size() >= kMaxGestures || now - gestures.front().when > kGestureLifetime)) {
      gestures.pop_front();
    }
    gestures.push_back({std::move(uri), now});
  }
};

ViewState* state_of(WebKitWebView* view) {
  return view != nullptr ? static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey))
                         : nullptr;
}

// Never returns null. The text may belong to the request, so callers copy it into a string at
// once.
const char* request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

bool decide_action(ViewState& s, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const std::string uri = request_uri(webkit_navigation_action_get_request(action));
  const bool redirect = webkit_navigation_action_is_redirect(action);
  bool shell = false;
  if (!redirect && !s.shell_load.empty() && canonical(uri) == s.shell_load) {
    shell = true;
    s.shell_load.clear();
  }
  NavigationRequest request;
  request.starter = shell ? NavigationStarter::Shell : NavigationStarter::Page;
  request.current = s.current;
  request.target = uri;
  // WebKit does not say here which frame the navigation is for; a frame's load is checked
  // again when its response arrives, where it does.
  request.main_frame = true;
  request.redirect = redirect;
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  request.own_history =
      type == WEBKIT_NAVIGATION_TYPE_RELOAD || type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  if (redirect && !s.last_request.empty())
    request.redirected_from = origin_of(s.last_request, *s.ctx).kind;
  if (decide_navigation(request, s.ctx->dev_origin()) == NavigationDecision::Refuse) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  s.last_request = uri;
  return false;
}

bool decide_response(ViewState& s, WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  const std::string uri = request_uri(webkit_response_policy_decision_get_request(decision));
  NavigationRequest request;
  request.current = s.current;
  request.target = uri;
  request.main_frame = false;
  if (decide_navigation(request, s.ctx->dev_origin()) == NavigationDecision::Refuse) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  return false;
}

// TRUE ends the signal, so later handlers do not see a navigation refused here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& s = *static_cast<ViewState*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_action(s, WEBKIT_NAVIGATION_POLICY_DECISION(decision)) ? TRUE : FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(s, WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
    default:
      // New windows: the view's "create" handler decides.
      return FALSE;
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& s = *static_cast<ViewState*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view url = uri != nullptr ? uri : "";
  // The error page is the shell's by address only: what it shows came from the network.
  s.current =
      is_error_page(url, s.ctx->dev_origin()) ? OriginKind::Remote : origin_of(url, *s.ctx).kind;
}

// A document whose origin could not be read is treated as the least trusted kind.
void assume_remote(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<ViewState*>(data)->current = OriginKind::Remote;
}

void on_download_item(GSimpleAction*, GVariant* parameter, gpointer view) {
  const char* uri = g_variant_get_string(parameter, nullptr);
  auto* s = state_of(WEBKIT_WEB_VIEW(view));
  if (s == nullptr || uri == nullptr || *uri == '\0') return;
  // Recorded before the download starts, so take_user_gesture can already find the address when
  // the download is announced.
  s->record_gesture(uri);
  if (WebKitDownload* download = webkit_web_view_download_uri(WEBKIT_WEB_VIEW(view), uri)) {
    g_object_unref(download);  // the web context's download handler holds what it needs
  }
}

// WebKit's own download items start downloads the shell cannot tell from a page's: they are
// replaced by items of the same label that start the download as the user's.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  int position = 0;
  for (GList* l = items; l != nullptr; l = l->next, ++position) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const char* uri = nullptr;
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        uri = webkit_hit_test_result_get_link_uri(hit);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        uri = webkit_hit_test_result_get_image_uri(hit);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        uri = webkit_hit_test_result_get_media_uri(hit);
        break;
      default:
        continue;
    }
    // The item's own label, mnemonic included; only the deprecated action carries it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* stock = webkit_context_menu_item_get_action(item);
    const char* label = stock != nullptr ? gtk_action_get_label(stock) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    const std::string text = label != nullptr ? label : _("Download");
    webkit_context_menu_remove(menu, item);
    if (uri == nullptr) continue;
    auto action = GObjectPtr<GSimpleAction>::adopt(
        g_simple_action_new("tovina-download", G_VARIANT_TYPE_STRING));
    g_signal_connect_object(
        action.get(), "activate",
        G_CALLBACK((guarded<"a context menu's download item", on_download_item>)), view,
        static_cast<GConnectFlags>(0));
    webkit_context_menu_insert(menu,
                               webkit_context_menu_item_new_from_gaction(
                                   G_ACTION(action.get()), text.c_str(), g_variant_new_string(uri)),
                               position);
  }
  g_list_free(items);
  return FALSE;
}

}  // namespace

// Stands in for on_decide_policy when that fails: a navigation that could not be judged is
// refused, and TRUE keeps later handlers from allowing it.
gboolean refuse_unchecked(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType,
                          gpointer) noexcept {
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Call once per view: a second call would free the first ViewState while its handlers still use
// it. The description is borrowed and has to outlive the view.
void guard_navigations(WebKitWebView* view, const AppDescription& ctx) {
  auto* s = new ViewState;
  s->ctx = &ctx;
  g_object_set_data_full(G_OBJECT(view), kStateKey, s,
                         [](gpointer p) { delete static_cast<ViewState*>(p); });
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK((guarded<"the navigation check", on_decide_policy, refuse_unchecked>)), s);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"reading a page's origin", on_load_changed, assume_remote>)),
                   s);
  g_signal_connect(view, "context-menu",
                   G_CALLBACK((guarded<"the context menu's download items", on_context_menu>)), s);
}

// Holds one URL, so a newer announcement replaces an older one that has not been matched. It does
// nothing for a view without a ViewState.
void expect_shell_navigation(WebKitWebView* view, std::string_view url) {
  if (auto* s = state_of(view)) s->shell_load = canonical(url);
}

bool take_context_menu_download(WebKitWebView* view, std::string_view uri) {
  auto* s = state_of(view);
  if (s == nullptr) return false;
  const auto now = Clock::now();
  for (auto it = s->gestures.begin(); it != s->gestures.end(); ++it) {
    if (it->uri == uri && now - it->when <= kGestureLifetime) {
      s->gestures.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace tovina::webview::gtk
