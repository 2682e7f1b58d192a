// The bridge's host side: receives a page call from the web-process extension, names its
// window (the receiving web view's, never the page's word) and its origin (from the calling
// document's URL that the extension read), routes it through the permission check, and sends
// the answer back as the message's reply.
//
// Threads: main thread only; the responder of a call may be settled from any thread.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/main_thread_queue.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

class BridgeHost {
 public:
  // Everything given must outlive the host; calls still pending when it goes are dropped
  // unanswered (the web views go first).
  BridgeHost(App& app, Registrations& registrations, const AppDescription& description,
             std::shared_ptr<MainThreadQueue> main_queue);
  ~BridgeHost();
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  // A message from the web view of the window `label`: true when it was a page call, which is
  // then answered, now or later.
  bool receive(const std::string& label, WebKitUserMessage* message);
  // The window `label` has gone: what the host kept of its callers goes too.
  void forget(const std::string& label);

 private:
  void reply(std::uint64_t id, bool ok, const std::string& json);

  App& app_;
  Registrations& registrations_;
  const AppDescription& description_;
  std::shared_ptr<MainThreadQueue> main_queue_;
  // Answers posted to the loop check this before touching the host.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::map<std::uint64_t, GObjectPtr<WebKitUserMessage>> pending_;
  // Per window label: the URL of the document that called last, its origin, and whether it
  // is the error page (which takes no commands).
  struct Caller {
    std::string url;
    Origin origin;
    bool error_page = false;
  };
  std::unordered_map<std::string, Caller> callers_;
  std::uint64_t next_call_ = 1;
};

}  // namespace tovina::webview::gtk
