/*
 * Turns a web-process message into an Invoke and its result into that message's reply. receive
 * checks and unpacks the parameters, keeps the message in pending_ under a fresh id and routes the
 * call; the responder carries only that id back to reply. callers_ holds the last judged URL of
 * each window until forget.
 */
#include "webview/gtk/bridge_host.h"

#include <cstring>
#include <utility>

#include "browser/error_page.h"
#include "webview/bridge.h"
#include "webview/errors.h"
#include "webview/extension/protocol.h"
#include "webview/page_call.h"

namespace tovina::webview::gtk {

namespace protocol = bridge_protocol;

BridgeHost::BridgeHost(App& app, Registrations& registrations, const AppDescription& description,
                       std::shared_ptr<MainThreadQueue> main_queue)
    : app_(app),
      registrations_(registrations),
      description_(description),
      main_queue_(std::move(main_queue)) {}

BridgeHost::~BridgeHost() {
  // Goes first: a responder settled later finds its weak pointer expired and leaves the host
  // alone.
  alive_.reset();
  pending_.clear();
}

bool BridgeHost::receive(const std::string& label, WebKitUserMessage* message) {
  if (std::strcmp(webkit_user_message_get_name(message), protocol::kInvokeMessage) != 0) {
    return false;
  }
  GVariant* params = webkit_user_message_get_parameters(message);
  auto answer_now = [&](const std::string& text) {
    GVariant* p = g_variant_new(protocol::kReplyFormat, FALSE, Json(text).dump().c_str());
    webkit_user_message_send_reply(message, webkit_user_message_new(protocol::kReplyMessage, p));
  };
  // Checked before unpacking, because g_variant_get needs a value of exactly the type its format
  // names. The result is still true: it was a page call, and it has been answered.
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::kInvokeFormat))) {
    answer_now(kMalformedCallText);
    return true;
  }
  const char* command = nullptr;
  const char* document_url = nullptr;
  const char* json = nullptr;
  gboolean is_bytes = FALSE;
  GVariant* bytes = nullptr;
  // The strings are borrowed from the message's parameters, while bytes is a reference of our own
  // that each path below must release.
  g_variant_get(params, "(&s&sb&s@ay)", &command, &document_url, &is_bytes, &json, &bytes);

  std::variant<Json, Bytes> payload;
  if (is_bytes) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    payload = Bytes(data, data + size);
  } else {
    // Parsing without exceptions: bad text gives a discarded value, answered like a malformed
    // message.
    Json args = Json::parse(json, nullptr, false);
    if (args.is_discarded()) {
      g_variant_unref(bytes);
      answer_now(kMalformedCallText);
      return true;
    }
    payload = std::move(args);
  }
  g_variant_unref(bytes);
  // The origin is a function of the document's URL alone: judged again whenever the URL
  // differs from the window's last call (a committed load, a history change), never reused
  // for another URL.
  Caller& caller = callers_[label];
  if (caller.url != document_url) {
    caller.url = document_url;
    caller.origin = origin_of(document_url, description_);
    caller.error_page = is_error_page(caller.url, description_.dev_origin());
  }
  Invoke invoke = page_invoke(command, std::move(payload), label, caller.origin);

  const std::uint64_t id = next_call_++;
  // Held before routing, since the call may be answered during route_invoke or long after receive
  // has returned.
  pending_.emplace(id, GObjectPtr<WebKitUserMessage>::retain(message));
  // The responder shares ownership of the queue, so it can still post after the host has gone.
  auto queue = main_queue_;
  MainThread main{[] { return g_main_context_is_owner(g_main_context_default()) != FALSE; },
                  [queue](std::function<void()> task) { return queue->post(std::move(task)); }};
  invoke.responder = page_responder(std::move(main), [alive = std::weak_ptr<int>(alive_), this, id](
                                                         bool ok, const std::string& json) {
    if (alive.lock()) reply(id, ok, json);
  });
  route_invoke(app_, registrations_, std::move(invoke), caller.error_page);
  return true;
}

void BridgeHost::forget(const std::string& label) {
  callers_.erase(label);
}

void BridgeHost::reply(std::uint64_t id, bool ok, const std::string& json) {
  auto it = pending_.find(id);
  // The entry is removed before the reply is sent, so a second answer for the same id finds
  // nothing and is dropped.
  if (it == pending_.end()) return;
  GObjectPtr<WebKitUserMessage> message = std::move(it->second);
  pending_.erase(it);
  GVariant* p = g_variant_new(protocol::kReplyFormat, static_cast<gboolean>(ok), json.c_str());
  webkit_user_message_send_reply(message.get(),
                                 webkit_user_message_new(protocol::kReplyMessage, p));
}

}  // namespace tovina::webview::gtk
