#include "webview/gtk/site_permissions_bar.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "browser/site_permissions.h"
#include "common/guard.h"
#include "platform/i18n/i18n.h"
#include "platform/log/log.h"
#include "webview/gtk/desktop_notifications.h"
#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/notice_bar.h"
#include "webview/gtk/question_delay.h"

namespace tovina::webview::gtk {
namespace {

constexpr char kStateKey[] = "tovina-permission-state";
// Questions a window holds at once; a page asking for more is refused the rest, so it cannot
// stack up questions for the user to click through.
constexpr std::size_t kMaxQuestions = 3;

struct Question {
  GObjectPtr<WebKitPermissionRequest> request;
  std::string origin;
  std::vector<SitePermission> permissions;
};

std::string names_of(const std::vector<SitePermission>& permissions) {
  std::string out;
  for (const SitePermission p : permissions) {
    if (!out.empty()) out += " and ";
    out += p == SitePermission::Location     ? "location"
           : p == SitePermission::Microphone ? "microphone"
                                             : "camera";
  }
  return out;
}

void log_decision(std::string_view origin, const std::vector<SitePermission>& permissions,
                  bool allowed, std::string_view how) {
  log::info("permission", std::string(allowed ? "Allowed " : "Denied ") + names_of(permissions) +
                              " for " + log::loggable_url(origin) + " (" + std::string(how) + ")");
}

struct State {
  WebKitWebView* view = nullptr;
  PermissionHooks hooks;
  GtkWidget* area = nullptr;  // holds the bar while there is a question; empty otherwise
  GtkWidget* bar = nullptr;
  GtkWidget* label = nullptr;
  std::deque<Question> questions;  // the first one is on show
  // The top document that is in the view: the view's URI already names the next page while
  // its load is only starting, and the document still shown is the one that asks.
  std::string committed_url;
  // The address of the load under way, as it stood when that load started or was redirected:
  // by the time its commit is handled the shell may have started the next load, and the view's
  // URI names that one.
  std::string loading_url;

  // The bar exists only while it asks, so no empty bar stands in the window in between.
  void show_next() {
    if (questions.empty()) {
      if (bar != nullptr) gtk_widget_destroy(bar);
      bar = label = nullptr;
      return;
    }
    if (bar == nullptr) make_bar();
    const Question& q = questions.front();
    gtk_label_set_text(GTK_LABEL(label), permission_question(q.origin, q.permissions).c_str());
    hold_off_input(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));
  }

  void make_bar();

  static void settle(Question& q, SiteAnswer a) {
    log_decision(q.origin, q.permissions, a == SiteAnswer::Allow, "the user's answer");
    if (a == SiteAnswer::Allow)
      webkit_permission_request_allow(q.request.get());
    else
      webkit_permission_request_deny(q.request.get());
  }

  void answer(SiteAnswer a) {
    if (questions.empty()) return;
    Question q = std::move(questions.front());
    questions.pop_front();
    // The answer holds for this request even when it cannot be written down.
    (void)remember(hooks.store, q.origin, q.permissions, a);
    settle(q, a);
    // What was just answered is not asked again: waiting questions of the same origin that
    // ask for nothing more take the same answer.
    std::erase_if(questions, [&](Question& other) {
      const bool covered =
          other.origin == q.origin && std::ranges::all_of(other.permissions, [&](SitePermission p) {
            return std::ranges::find(q.permissions, p) != q.permissions.end();
          });
      if (covered) settle(other, a);
      return covered;
    });
    show_next();
  }

  // A request of a document that is gone is answered no, and nothing is remembered.
  void drop_all() {
    for (Question& q : questions) webkit_permission_request_deny(q.request.get());
    questions.clear();
    show_next();
  }
};

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto& s = *static_cast<State*>(data);
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    const auto server = s.hooks.server_address ? s.hooks.server_address() : std::nullopt;
    const bool allowed = notifications_allowed(s.committed_url, server);
    if (allowed)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    log::info("permission", std::string(allowed ? "Allowed" : "Denied") + " notifications for " +
                                log::loggable_url(s.committed_url) +
                                (allowed ? " (the configured server)" : " (not the server)"));
    return TRUE;
  }
  std::vector<SitePermission> permissions;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    permissions.push_back(SitePermission::Location);
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Sharing the screen is not one of the things the shell asks about.
    if (webkit_user_media_permission_is_for_display_device(media)) return FALSE;
    if (webkit_user_media_permission_is_for_audio_device(media))
      permissions.push_back(SitePermission::Microphone);
    if (webkit_user_media_permission_is_for_video_device(media))
      permissions.push_back(SitePermission::Camera);
  } else {
    return FALSE;  // WebKit's own answer: the clipboard by its gesture rules, the rest no
  }
  const std::string origin = site_origin(s.committed_url);
  switch (decide(s.hooks.store, origin, permissions)) {
    case SiteDecision::Allow:
      webkit_permission_request_allow(request);
      log_decision(origin, permissions, true, "remembered");
      return TRUE;
    case SiteDecision::Deny:
      webkit_permission_request_deny(request);
      log_decision(origin, permissions, false, "remembered");
      return TRUE;
    case SiteDecision::Ask:
      break;
  }
  if (s.questions.size() >= kMaxQuestions) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  s.questions.push_back(
      {GObjectPtr<WebKitPermissionRequest>::retain(request), origin, std::move(permissions)});
  if (s.questions.size() == 1) s.show_next();
  return TRUE;
}

// A request the shell failed to handle is answered no, never left open.
gboolean deny_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  // Without a notification service there is nothing the shell can show it on.
  return show_desktop_notification(view, notification) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& s = *static_cast<State*>(data);
  const gchar* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    s.loading_url = uri != nullptr ? uri : "";
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  s.committed_url = !s.loading_url.empty() ? s.loading_url : uri != nullptr ? uri : "";
  s.loading_url.clear();
  s.drop_all();
}

void on_allow(GtkButton*, gpointer data) {
  static_cast<State*>(data)->answer(SiteAnswer::Allow);
}

void on_deny(GtkButton*, gpointer data) {
  static_cast<State*>(data)->answer(SiteAnswer::Deny);
}

void State::make_bar() {
  // A question is never settled: it stays until answered or its document goes.
  const NoticeBar made = notice_bar_new(area, GTK_MESSAGE_QUESTION, "", LongText::Wrap);
  bar = made.bar;
  label = made.label;
  GtkWidget* deny = gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("Deny"), GTK_RESPONSE_REJECT);
  GtkWidget* allow = gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("Allow"), GTK_RESPONSE_ACCEPT);
  g_signal_connect(allow, "clicked", G_CALLBACK((guarded<"Allow", on_allow>)), this);
  g_signal_connect(deny, "clicked", G_CALLBACK((guarded<"Deny", on_deny>)), this);
  gtk_widget_show_all(bar);
}

void on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  auto& server_address = *static_cast<std::function<std::optional<std::string>()>*>(data);
  const auto address = server_address ? server_address() : std::nullopt;
  const std::string origin = address ? site_origin(*address) : std::string();
  if (origin.empty()) return;
  WebKitSecurityOrigin* allowed = webkit_security_origin_new_for_uri(origin.c_str());
  GList* list = g_list_append(nullptr, allowed);
  webkit_web_context_initialize_notification_permissions(context, list, nullptr);
  g_list_free(list);
  webkit_security_origin_unref(allowed);
}

}  // namespace

void grant_server_notifications(WebKitWebContext* context,
                                std::function<std::optional<std::string>()> server_address) {
  auto* hook = new std::function<std::optional<std::string>()>(std::move(server_address));
  g_signal_connect_data(
      context, "initialize-notification-permissions",
      G_CALLBACK((guarded<"the notification permissions", on_initialize_notifications>)), hook,
      [](gpointer p, GClosure*) {
        delete static_cast<std::function<std::optional<std::string>()>*>(p);
      },
      static_cast<GConnectFlags>(0));
}

GtkWidget* permission_bar_new(WebKitWebView* view, PermissionHooks hooks) {
  auto* s = new State;
  s->view = view;
  s->hooks = std::move(hooks);
  s->area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data_full(G_OBJECT(view), kStateKey, s,
                         [](gpointer p) { delete static_cast<State*>(p); });
  g_signal_connect(
      view, "permission-request",
      G_CALLBACK((guarded<"a permission request", on_permission_request, deny_request>)), s);
  g_signal_connect(view, "show-notification",
                   G_CALLBACK((guarded<"a page notification", on_show_notification>)), s);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((guarded<"the permission bar's load", on_load_changed>)), s);
  return s->area;
}

}  // namespace tovina::webview::gtk
