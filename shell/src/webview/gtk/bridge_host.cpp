#include "webview/gtk/bridge_host.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "webview/bridge.h"
#include "webview/extension/protocol.h"

namespace tovina::webview::gtk {

namespace protocol = bridge_protocol;

BridgeHost::BridgeHost(App& app, Registrations& registrations, const manifest::Context& context,
                       std::shared_ptr<MainThreadQueue> main_queue)
    : app_(app),
      registrations_(registrations),
      context_(context),
      main_queue_(std::move(main_queue)) {}

BridgeHost::~BridgeHost() {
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
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::kInvokeFormat))) {
    answer_now("malformed page call");
    return true;
  }
  const char* command = nullptr;
  const char* document_url = nullptr;
  const char* json = nullptr;
  gboolean is_bytes = FALSE;
  GVariant* bytes = nullptr;
  g_variant_get(params, "(&s&sb&s@ay)", &command, &document_url, &is_bytes, &json, &bytes);

  Invoke invoke;
  invoke.command = command;
  if (is_bytes) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    invoke.payload = Bytes(data, data + size);
  } else {
    Json args = Json::parse(json, nullptr, false);
    if (args.is_discarded()) {
      g_variant_unref(bytes);
      answer_now("malformed page call");
      return true;
    }
    invoke.payload = std::move(args);
  }
  g_variant_unref(bytes);
  invoke.window_label = label;
  invoke.webview_label = label;
  invoke.origin = origin_of(document_url, context_);

  const std::uint64_t id = next_call_++;
  pending_.emplace(id, GObjectPtr<WebKitUserMessage>::retain(message));
  // The ticket answers on the main thread, whichever thread settles the call; when the last
  // copy of the responder goes without an answer, the page's promise is rejected instead of
  // hanging for ever. A call settled on the main thread (every command but the update) is
  // answered at once, without a trip through the loop.
  struct Ticket {
    std::shared_ptr<MainThreadQueue> queue;
    std::weak_ptr<int> alive;
    BridgeHost* host;
    std::uint64_t id;
    std::atomic<bool> answered{false};
    ~Ticket() {
      if (answered.load()) return;
      queue->post([alive = alive, host = host, id = id] {
        if (alive.lock())
          host->reply(id, false, Json("the call was dropped without an answer").dump());
      });
    }
  };
  auto ticket = std::make_shared<Ticket>(main_queue_, alive_, this, id);
  invoke.responder = Responder([ticket](bool ok, Json value) {
    ticket->answered.store(true);
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (g_main_context_is_owner(g_main_context_default())) {
      if (ticket->alive.lock()) ticket->host->reply(ticket->id, ok, text);
      return;
    }
    ticket->queue->post(
        [alive = ticket->alive, host = ticket->host, id = ticket->id, ok, text = std::move(text)] {
          if (alive.lock()) host->reply(id, ok, text);
        });
  });
  route_invoke(app_, registrations_, std::move(invoke));
  return true;
}

void BridgeHost::reply(std::uint64_t id, bool ok, const std::string& json) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  GObjectPtr<WebKitUserMessage> message = std::move(it->second);
  pending_.erase(it);
  GVariant* p = g_variant_new(protocol::kReplyFormat, static_cast<gboolean>(ok), json.c_str());
  webkit_user_message_send_reply(message.get(),
                                 webkit_user_message_new(protocol::kReplyMessage, p));
}

}  // namespace tovina::webview::gtk
