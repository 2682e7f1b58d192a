/*
 * Decides whether a calling document is local and takes each call through the permission check to
 * one handler. Plug-in names go to the registered plug-ins first and then to the core areas; other
 * names go to the dispatcher. Calls that are refused or that nobody takes are rejected here, while
 * an accepted call is left to its handler to settle.
 */
#include "webview/bridge.h"

#include <optional>
#include <utility>

#include "content/scheme.h"
#include "platform/url/url.h"
#include "webview/core_commands.h"
#include "webview/error_page.h"

namespace tovina::webview {
namespace {

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// A base that does not parse matches no page.
bool is_base(const url::Url& page, std::string_view base) {
  auto b = url::parse(base);
  return b && same_origin(page, *b);
}

// The private scheme's base is a constant: parsed once, not on every call.
bool is_private_base(const url::Url& page) {
  // If the constant fails to parse, the empty optional is kept and no page matches it.
  static const std::optional<url::Url> base = [] {
    auto parsed = url::parse(content::kBaseUrl);
    return parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt;
  }();
  return base && same_origin(page, *base);
}

}  // namespace

Origin origin_of(std::string_view document_url, const AppDescription& description) {
  // Starts as remote, so each early return gives the kind with fewer rights.
  Origin origin{OriginKind::Remote, std::string(document_url)};
  auto page = url::parse(document_url);
  if (!page) return origin;
  if (is_private_base(*page) || (description.dev_build && is_base(*page, description.dev_url))) {
    origin.kind = OriginKind::Local;
  }
  return origin;
}

void route_invoke(App& app, Registrations& registrations, Invoke call) {
  // Judged in a statement of its own, because the next one moves the call away.
  const bool from_error_page = is_error_page(call.origin.url, app.description());
  route_invoke(app, registrations, std::move(call), from_error_page);
}

void route_invoke(App& app, Registrations& registrations, Invoke call, bool from_error_page) {
  // A copy, so the area and command cut from it below stay valid whatever a handler does with the
  // call.
  const std::string name = call.command;
  // With no access check set, every command is refused.
  const AccessCheck& access = app.description().access;
  // The error page is local but takes no commands: what it shows came from the network.
  if (!access || from_error_page ||
      !access(name, call.window_label, call.webview_label, call.origin)) {
    call.responder.reject("Command " + name + " not allowed by ACL");
    return;
  }
  constexpr std::string_view kPluginPrefix = "plugin:";
  if (std::string_view(name).starts_with(kPluginPrefix)) {
    const std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    // Only the first bar separates: "plugin:a|b|c" gives area "a" and command "b|c". Without a bar
    // the call ends as not found and never reaches the dispatcher.
    if (bar != std::string_view::npos) {
      const std::string_view area = rest.substr(0, bar);
      const std::string_view cmd = rest.substr(bar + 1);
      for (auto& plugin : registrations.plugins) {
        // The first plug-in with the name takes the call, even if a core area has the same name.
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
