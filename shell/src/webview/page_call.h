// A page call as both backends receive it: the call named from what the shell knows (the
// receiving window's label, the origin of the calling document's URL), and the responder whose
// answer always reaches the page on the main thread, exactly once.
//
// Threads: page_invoke and page_responder on the main thread; the responder may be settled,
// copied and dropped on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "webview/webview.h"

namespace tovina::webview {

// How the backend reaches its main thread.
struct MainThread {
  // Whether the calling thread is the main thread.
  std::function<bool()> is_current;
  // Queues a task on the main loop; false when the loop takes no more tasks.
  std::function<bool(std::function<void()>)> post;
};

// Sends the answer to the page: whether it resolved, and the value as JSON text.
using Answer = std::function<void(bool ok, const std::string& json)>;

Invoke page_invoke(std::string command, std::variant<Json, Bytes> payload,
                   const std::string& window_label, std::string_view document_url,
                   const AppDescription& description);
// The same with the origin of the calling document already judged by origin_of.
Invoke page_invoke(std::string command, std::variant<Json, Bytes> payload,
                   const std::string& window_label, Origin origin);

// The responder of one page call. `answer` runs on the main thread, at most once: at once when
// the call is settled there, else from the loop. When the last copy of the responder goes
// without an answer, the page's call is rejected with kDroppedCallText rather than left
// pending for ever. Values that are not valid UTF-8 are sent with replacement characters.
Responder page_responder(MainThread main, Answer answer);

}  // namespace tovina::webview
