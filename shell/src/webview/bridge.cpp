#include "webview/bridge.h"

#include <chrono>
#include <utility>

#include "browser/error_page.h"
#include "content/scheme.h"
#include "platform/log/log.h"
#include "webview/core_commands.h"

namespace tovina::webview {
Origin origin_of(std::string_view document_url, const AppDescription& description) {
  return {content::origin_kind(document_url, description.dev_origin()), std::string(document_url)};
}

void route_invoke(App& app, Registrations& registrations, Invoke call) {
  const bool from_error_page = is_error_page(call.origin.url, app.description().dev_origin());
  route_invoke(app, registrations, std::move(call), from_error_page);
}

namespace {

// A page may call in a loop: the log shows a few refusals a minute and counts the rest.
void log_refusal(const Invoke& call) {
  static log::RateLimit limit(5, std::chrono::seconds(60));
  const auto verdict = limit.admit();
  if (!verdict.log) return;
  // The name is the page's text: shortened and kept to printable ASCII.
  std::string name;
  for (const char c : std::string_view(call.command).substr(0, 64)) {
    name += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  std::string line = "Refused the page call " + name + " from " +
                     log::loggable_url(call.origin.url) + " in the window " + call.window_label;
  if (verdict.held_back > 0) {
    line += " (" + std::to_string(verdict.held_back) + " more refusals not logged)";
  }
  log::info("bridge", line);
}

}  // namespace

void route_invoke(App& app, Registrations& registrations, Invoke call, bool from_error_page) {
  const std::string name = call.command;
  const AccessCheck& access = app.description().access;
  // The error page is local but takes no commands: what it shows came from the network.
  if (!access || from_error_page ||
      !access(name, call.window_label, call.webview_label, call.origin)) {
    log_refusal(call);
    call.responder.reject("Command " + name + " not allowed by ACL");
    return;
  }
  constexpr std::string_view kPluginPrefix = "plugin:";
  if (std::string_view(name).starts_with(kPluginPrefix)) {
    const std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view area = rest.substr(0, bar);
      const std::string_view cmd = rest.substr(bar + 1);
      for (auto& plugin : registrations.plugins) {
        if (plugin->name() == area) {
          plugin->handle(app, cmd, call);
          return;
        }
      }
      if (handle_core_command(app, area, cmd, call)) return;
    }
  } else if (registrations.dispatcher && registrations.dispatcher(app, call)) {
    return;
  }
  call.responder.reject("Command " + name + " not found");
}

}  // namespace tovina::webview
