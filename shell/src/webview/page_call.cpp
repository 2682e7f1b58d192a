/*
 * Builds the call handed to the dispatcher and the responder that carries its answer back to the
 * page. Copies of a responder share one Ticket: settling marks it and delivers the answer, at once
 * on the main thread or through a posted task elsewhere. If the last copy goes unmarked, the
 * Ticket's destructor posts a rejection instead.
 */
#include "webview/page_call.h"

#include <atomic>
#include <memory>
#include <utility>

#include "webview/bridge.h"
#include "webview/errors.h"

namespace tovina::webview {
namespace {

// Shared by every copy of the responder; its end is the last copy's.
struct Ticket {
  MainThread main;
  Answer answer;
  std::atomic<bool> answered{false};

  Ticket(MainThread m, Answer a) : main(std::move(m)), answer(std::move(a)) {}
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() {
    if (answered.load()) return;
    // When the loop is gone there is no page to tell.
    main.post([answer = std::move(answer)] { answer(false, Json(kDroppedCallText).dump()); });
  }
};

}  // namespace

Invoke page_invoke(std::string command, std::variant<Json, Bytes> payload,
                   const std::string& window_label, std::string_view document_url,
                   const AppDescription& description) {
  return page_invoke(std::move(command), std::move(payload), window_label,
                     origin_of(document_url, description));
}

Invoke page_invoke(std::string command, std::variant<Json, Bytes> payload,
                   const std::string& window_label, Origin origin) {
  Invoke invoke;
  invoke.command = std::move(command);
  invoke.payload = std::move(payload);
  invoke.window_label = window_label;
  invoke.webview_label = window_label;
  invoke.origin = std::move(origin);
  return invoke;
}

Responder page_responder(MainThread main, Answer answer) {
  auto ticket = std::make_shared<Ticket>(std::move(main), std::move(answer));
  return Responder([ticket](bool ok, const Json& value) {
    // Marked before delivery, so the destructor cannot add a rejection to an answer already on its
    // way.
    ticket->answered.store(true);
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (ticket->main.is_current()) {
      ticket->answer(ok, text);
      return;
    }
    // The task owns copies of the answer function and the text, because the ticket may be gone
    // before the loop runs it.
    ticket->main.post([answer = ticket->answer, ok, text = std::move(text)] { answer(ok, text); });
  });
}

}  // namespace tovina::webview
