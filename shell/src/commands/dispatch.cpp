/*
 * Maps command names sent by a page to handlers through one constant table, which feeds both
 * dispatch and command_names. A handler reads its arguments by name, calls the function that does
 * the work and turns the Result into a resolve or a reject on the call's responder. Quick commands
 * do this before dispatch returns. The secure value commands read their arguments first, then hand
 * copies to a worker task that settles the call.
 */
#include "commands/dispatch.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

#include "app/server_commands.h"
#include "browser/site_permissions.h"
#include "commands/print.h"
#include "commands/secure_values.h"
#include "update/install_command.h"
#include "webview/arguments.h"

namespace tovina::commands {
namespace {

using webview::App;
using webview::Invoke;
using webview::Json;

// For handlers that have their result at hand; it moves the value or the error out, so result is
// spent afterwards.
void settle(Invoke& call, Result<Json> result) {
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    call.responder.reject(std::move(result).error());
  }
}

// Runs fn with the arguments read in order, or rejects with the first argument failure.
template <class Fn, class... Keys>
void with_strings(Invoke& call, std::string_view command, Fn fn, Keys... keys) {
  std::vector<std::string> values;
  for (std::string_view key : {std::string_view(keys)...}) {
    auto v = webview::string_arg(call, command, key);
    // The first bad argument rejects the call and returns before fn runs, so a call is settled
    // once and no work is done on partial input.
    if (!v) return call.responder.reject(v.error());
    values.push_back(std::move(*v));
  }
  settle(call, fn(values));
}

void get_server_url(App& app, Invoke& call) {
  call.responder.resolve(app::get_server_url(app));
}

void get_shell_info(App& app, Invoke& call) {
  call.responder.resolve(app::get_shell_info(app));
}

void set_server_url(App& app, Invoke& call) {
  with_strings(
      call, "set_server_url",
      [&](const std::vector<std::string>& a) -> Result<Json> {
        // Capturing app by reference is sound because with_strings runs the function before it
        // returns.
        return Json(TOVINA_TRY(app::set_server_url(app, a[0])));
      },
      "serverUrl");
}

// The credential store may block for as long as its daemon takes or its unlock prompt stays
// up: the work runs on a worker, with the arguments read on the main thread, and settles the
// call from there.
template <class Work>
void with_strings_on_worker(App& app, Invoke& call, std::string_view command, Work work,
                            std::initializer_list<std::string_view> keys) {
  std::vector<std::string> values;
  for (std::string_view key : keys) {
    auto v = webview::string_arg(call, command, key);
    if (!v) return call.responder.reject(v.error());
    values.push_back(std::move(*v));
  }
  // The task can run after the handler has returned, so it owns copies of the service name, the
  // values and the responder and touches neither app nor call.
  app.runtime().spawn([service = app.description().identifier, values = std::move(values),
                       responder = call.responder, work]() mutable {
    Result<Json> result = work(service, values);
    if (result) {
      responder.resolve(std::move(*result));
    } else {
      responder.reject(std::move(result).error());
    }
  });
}

void get_secure_value(App& app, Invoke& call) {
  with_strings_on_worker(
      app, call, "get_secure_value",
      [](const std::string& service, const std::vector<std::string>& a) -> Result<Json> {
        auto v = TOVINA_TRY(commands::get_secure_value(service, a[0]));
        // A missing entry becomes null, which the page can tell from a stored empty string.
        return v ? Json(*v) : Json(nullptr);
      },
      {"key"});
}

void set_secure_value(App& app, Invoke& call) {
  with_strings_on_worker(
      app, call, "set_secure_value",
      [](const std::string& service, const std::vector<std::string>& a) -> Result<Json> {
        // The indexes follow the key list below, not the order in the page's message: a[0] is
        // "key" and a[1] is "value". Reordering that list would swap them.
        TOVINA_TRY(commands::set_secure_value(service, a[0], a[1]));
        return Json(nullptr);
      },
      {"key", "value"});
}

void delete_secure_value(App& app, Invoke& call) {
  with_strings_on_worker(
      app, call, "delete_secure_value",
      [](const std::string& service, const std::vector<std::string>& a) -> Result<Json> {
        TOVINA_TRY(commands::delete_secure_value(service, a[0]));
        return Json(nullptr);
      },
      {"key"});
}

void print_main_window(App& app, Invoke& call) {
  auto r = commands::print_main_window(app);
  if (r) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(r.error());
  }
}

void install_available_update(App& app, Invoke& call) {
  // The call itself is passed on, so settling it is left to the update code.
  update::install_available_update(app, call);
}

void get_update_status(App& app, Invoke& call) {
  call.responder.resolve(update::update_status(app));
}

// The answers the user gave to sites asking for location, microphone or camera.
void forget_site_permissions(App& app, Invoke& call) {
  // The lambda is called on the spot. It gives TOVINA_TRY a function returning Result to leave on
  // failure, which the void handler is not, and settle then reports either outcome.
  settle(call, [&]() -> Result<Json> {
    TOVINA_TRY(webview::forget_all(
        TOVINA_TRY(webview::site_permissions_path(app.description().identifier))));
    return Json(nullptr);
  }());
}

struct Entry {
  std::string_view name;
  void (*run)(App&, Invoke&);
};

// A new command needs a handler and a row here. Row order is also the order command_names reports.
constexpr Entry kTable[] = {
    {"get_server_url", get_server_url},
    {"set_server_url", set_server_url},
    {"get_secure_value", get_secure_value},
    {"set_secure_value", set_secure_value},
    {"delete_secure_value", delete_secure_value},
    {"print_main_window", print_main_window},
    {"install_available_update", install_available_update},
    {"forget_site_permissions", forget_site_permissions},
    {"get_shell_info", get_shell_info},
    {"get_update_status", get_update_status},
};

}  // namespace

// The list is built on the first call and kept for the life of the process, so the returned
// reference stays valid; its views point at string literals.
const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& e : kTable) out.push_back(e.name);
    return out;
  }();
  return names;
}

bool dispatch(App& app, Invoke& call) {
  for (const auto& e : kTable) {
    if (e.name == call.command) {
      // True means the call was taken, not that it succeeded: a handler that rejects still leads
      // to true.
      e.run(app, call);
      return true;
    }
  }
  return false;
}

}  // namespace tovina::commands
