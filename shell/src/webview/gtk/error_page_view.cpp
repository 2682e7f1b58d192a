#include "webview/gtk/error_page_view.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <utility>

#include "browser/error_page.h"
#include "browser/navigation_policy.h"
#include "common/guard.h"
#include "platform/log/log.h"
#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/navigation.h"
#include "webview/gtk/user_activation.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-load-error-state";
// The shell's retry runs in a world of its own, so the page's scripts cannot change it.
constexpr char kRetryWorld[] = "tovina-retry";

struct State {
  WebKitWebView* view = nullptr;
  const AppDescription* description = nullptr;
  LoadErrorHooks hooks;
  std::string committed;               // the committed top document's URL
  std::optional<LoadFailure> failure;  // what the error page shows, or is about to
  std::string error_url;               // the error page's address for it
  // A main document that answered an error status without a page, refused on its way in.
  std::string http_uri;
  int http_status = 0;
  unsigned attempt = 0;
  guint timer = 0;
  // After its web process ended, the page is loaded again once by itself; a page that ends
  // its process again waits for the user's Reload.
  bool reload_once = false;
  bool reloaded = false;

  ~State() { cancel_timer(); }
  void cancel_timer() {
    if (timer != 0) g_source_remove(timer);
    timer = 0;
  }
  bool showing_error() const { return failure && !error_url.empty() && committed == error_url; }
};

State* state_of(WebKitWebView* view) {
  return static_cast<State*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

std::string text_of(const gchar* s) {
  return s != nullptr ? s : "";
}

std::string utc_text(GDateTime* when) {
  if (when == nullptr) return {};
  GDateTime* utc = g_date_time_to_utc(when);
  gchar* text = utc != nullptr ? g_date_time_format(utc, "%Y-%m-%d %H:%M:%S UTC") : nullptr;
  std::string out = text_of(text);
  g_free(text);
  if (utc != nullptr) g_date_time_unref(utc);
  return out;
}

CertificateFacts facts_of(GTlsCertificate* certificate, GTlsCertificateFlags flags) {
  CertificateFacts facts;
  facts.problems = static_cast<unsigned>(flags);
  if (certificate == nullptr) return facts;
  gchar* subject = g_tls_certificate_get_subject_name(certificate);
  gchar* issuer = g_tls_certificate_get_issuer_name(certificate);
  facts.subject = text_of(subject);
  facts.issuer = text_of(issuer);
  g_free(subject);
  g_free(issuer);
  GDateTime* from = g_tls_certificate_get_not_valid_before(certificate);
  GDateTime* until = g_tls_certificate_get_not_valid_after(certificate);
  facts.valid_from = utc_text(from);
  facts.valid_until = utc_text(until);
  if (from != nullptr) g_date_time_unref(from);
  if (until != nullptr) g_date_time_unref(until);
  return facts;
}

// The network's errors, as WebKit passes them on: GIO's domains with their own codes.
std::optional<LoadFailureKind> kind_of(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::UnknownHost;
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::Tls;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureKind::Refused;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::UnknownHost;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return LoadFailureKind::Unreachable;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureKind::TimedOut;
      default:
        return LoadFailureKind::Other;
    }
  }
  // WebKit's own: a stopped load, a refused navigation, a download, a scheme it does not
  // know. None of them is the network failing.
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_TRANSPORT ? std::optional(LoadFailureKind::Other)
                                                         : std::nullopt;
  }
  return std::nullopt;
}

void schedule_retry(State& s);

bool process_ended(const State& s) {
  return s.failure && s.failure->kind == LoadFailureKind::ProcessEnded;
}

void show(State& s, LoadFailure failure) {
  const std::string url = error_page_url(s.hooks.resolve_page(kErrorPage), failure);
  s.failure = std::move(failure);
  if (url == s.error_url && s.committed == url) {
    // The same failure again while the page shows it: nothing to reload.
    schedule_retry(s);
    return;
  }
  s.error_url = url;
  // Once per failure: the retries of the page on show add nothing.
  const LoadFailure& f = *s.failure;
  log::info(
      "page",
      "Page load failed: " + log::loggable_url(f.address) + ": " +
          (f.kind == LoadFailureKind::Http  ? "HTTP status " + std::to_string(f.http_status)
           : f.kind == LoadFailureKind::Tls ? std::string("the server's certificate is not trusted")
                                            : f.detail));
  expect_shell_navigation(s.view, url);
  webkit_web_view_load_uri(s.view, url.c_str());
}

// Loads the failed address again in place of the error page, so the page leaves no entry in
// the history once the server answers.
void retry(State& s) {
  s.cancel_timer();
  // A load in flight (the user's, the shell's, an earlier retry) ends in its own answer.
  if (!s.showing_error() || webkit_web_view_is_loading(s.view)) return;
  if (is_private_page(s.failure->address, s.description->dev_origin())) {
    // The shell's own page: the page cannot send itself there, the shell loads it.
    expect_shell_navigation(s.view, s.failure->address);
    webkit_web_view_load_uri(s.view, s.failure->address.c_str());
    return;
  }
  const std::string script =
      "location.replace(" +
      Json(s.failure->address).dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(s.view, script.c_str(), -1, kRetryWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean on_timer(gpointer data) {
  auto& s = *static_cast<State*>(data);
  s.timer = 0;
  retry(s);
  return G_SOURCE_REMOVE;
}

void schedule_retry(State& s) {
  s.cancel_timer();
  const auto delay = retry_delay(s.attempt++);
  s.timer = g_timeout_add_seconds(static_cast<guint>(delay.count()),
                                  guarded<"the error page's retry", on_timer>, &s);
}

// Actions run from the loop, not from inside WebKit's policy signal.
struct PendingAction {
  GWeakRef view;
  ErrorPageAction action;
};

gboolean run_action(gpointer data) {
  std::unique_ptr<PendingAction> pending(static_cast<PendingAction*>(data));
  auto view =
      GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&pending->view)));
  g_weak_ref_clear(&pending->view);
  if (!view) return G_SOURCE_REMOVE;
  if (State* s = state_of(view.get())) {
    if (pending->action == ErrorPageAction::Retry) {
      s->attempt = 0;
      s->reloaded = false;
      retry(*s);
    } else if (s->hooks.open_settings) {
      s->hooks.open_settings();
    }
  }
  return G_SOURCE_REMOVE;
}

bool decide_response(State& s, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const guint status = webkit_uri_response_get_status_code(response);
  if (status < 500 || status > 599) return false;
  // A server's own error page is shown as it is; only an empty answer is replaced.
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  const bool empty =
      encoding == SOUP_ENCODING_NONE || (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
                                         soup_message_headers_get_content_length(headers) == 0);
  if (!empty) return false;
  s.http_uri = text_of(webkit_uri_response_get_uri(response));
  s.http_status = static_cast<int>(status);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& s = *static_cast<State*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return decide_response(s, WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string target =
      text_of(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
  // Checked before consuming: a click on the page is used up only by one of its links.
  const bool clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      error_page_action(target, s.committed, true, s.description->dev_origin()) &&
      consume_activation(view, ActivationUse::ShellAction);
  const auto page_action =
      error_page_action(target, s.committed, clicked, s.description->dev_origin());
  if (!page_action) return FALSE;
  webkit_policy_decision_ignore(decision);
  auto* pending = new PendingAction{{}, *page_action};
  g_weak_ref_init(&pending->view, view);
  g_idle_add(guarded<"an error page action", run_action>, pending);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& s = *static_cast<State*>(data);
  const std::string address = text_of(uri);
  if (error == nullptr || !shows_error_page(address)) return FALSE;
  LoadFailure failure;
  failure.address = address;
  if (error->domain == WEBKIT_POLICY_ERROR) {
    if (error->code != WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ||
        s.http_uri.empty() || s.http_uri != address) {
      return FALSE;
    }
    failure.kind = LoadFailureKind::Http;
    failure.http_status = s.http_status;
    failure.http_reason = text_of(soup_status_get_phrase(static_cast<guint>(s.http_status)));
    s.http_uri.clear();
  } else {
    const auto kind = kind_of(error);
    if (!kind) return FALSE;
    failure.kind = *kind;
    failure.detail = text_of(error->message);
  }
  show(s, std::move(failure));
  return TRUE;
}

gboolean on_load_failed_tls(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                            GTlsCertificateFlags flags, gpointer data) {
  auto& s = *static_cast<State*>(data);
  LoadFailure failure;
  failure.kind = LoadFailureKind::Tls;
  failure.address = text_of(uri);
  failure.certificate = facts_of(certificate, flags);
  show(s, std::move(failure));
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& s = *static_cast<State*>(data);
  if (event == WEBKIT_LOAD_STARTED) s.cancel_timer();
  if (event == WEBKIT_LOAD_FINISHED && s.reload_once && s.showing_error()) {
    // From the loop, once the error page's own load is over.
    s.reload_once = false;
    s.cancel_timer();
    s.timer = g_timeout_add(100, guarded<"the error page's reload", on_timer>, &s);
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  s.committed = text_of(webkit_web_view_get_uri(view));
  if (s.showing_error()) {
    // A page whose process ended is not tried again and again: it may end it again.
    if (!process_ended(s)) schedule_retry(s);
  } else {
    s.cancel_timer();
    s.failure.reset();
    s.error_url.clear();
    s.attempt = 0;
  }
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  auto& s = *static_cast<State*>(data);
  LoadFailure failure;
  failure.kind = LoadFailureKind::ProcessEnded;
  failure.address = s.showing_error() ? s.failure->address : s.committed;
  failure.process_end = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? ProcessEnd::OutOfMemory
                        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? ProcessEnd::Ended
                                                                           : ProcessEnd::Crashed;
  s.cancel_timer();
  s.reload_once = s.hooks.reload_after_process_end && !std::exchange(s.reloaded, true);
  // The document went with its process: the page is loaded afresh even if it was showing.
  s.committed.clear();
  show(s, std::move(failure));
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer view) {
  State* s = state_of(WEBKIT_WEB_VIEW(view));
  if (s == nullptr || !available || !s->showing_error() || process_ended(*s)) return;
  s->attempt = 0;
  retry(*s);
}

void on_destroy(GtkWidget* view, gpointer) {
  if (State* s = state_of(WEBKIT_WEB_VIEW(view))) {
    s->cancel_timer();
    s->failure.reset();
  }
}

}  // namespace

void watch_load_errors(WebKitWebView* view, const AppDescription& description,
                       LoadErrorHooks hooks) {
  auto* s = new State;
  s->view = view;
  s->description = &description;
  s->hooks = std::move(hooks);
  g_object_set_data_full(G_OBJECT(view), kStateKey, s,
                         [](gpointer p) { delete static_cast<State*>(p); });
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK((guarded<"the error page's policy", on_decide_policy>)), s);
  g_signal_connect(view, "load-failed", G_CALLBACK((guarded<"a failed load", on_load_failed>)), s);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK((guarded<"a refused certificate", on_load_failed_tls>)), s);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"the error page's load", on_load_changed>)), s);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK((guarded<"a page whose process ended", on_process_terminated>)), s);
  g_signal_connect(view, "destroy", G_CALLBACK((guarded<"an error page's end", on_destroy>)),
                   nullptr);
  // Goes with the view.
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                          G_CALLBACK((guarded<"a network change", on_network_changed>)), view,
                          static_cast<GConnectFlags>(0));
}

}  // namespace tovina::webview::gtk
