#include "main/run_main.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "app/menu.h"
#include "app/server_config.h"
#include "app/setup.h"
#include "app/windows.h"
#include "browser/single_instance.h"
#include "commands/dispatch.h"
#include "main/relaunch.h"
#include "manifest/description.h"
#include "platform/i18n/i18n.h"
#include "platform/log/log.h"
#include "update/updater_plugin.h"
#include "webview/gtk/gtk_app.h"
#include "webview/gtk/rendering.h"
#include "webview/webview.h"

namespace tovina::main {
namespace {

constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;
constexpr char kContextThreadName[] = "ctx-generate";  // at most 15 characters

StartState& stored_start() {
  static StartState start;
  return start;
}

struct ThreadJob {
  const ContextBuilder* builder;
  ContextOutcome outcome;
};

void* context_thread(void* data) {
  auto* job = static_cast<ThreadJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    Result<manifest::Context> built = (*job->builder)();
    if (built) {
      job->outcome.kind = ContextOutcome::Kind::Built;
      job->outcome.context.emplace(std::move(*built));
    } else {
      job->outcome.kind = ContextOutcome::Kind::BuilderFailed;
      job->outcome.text = built.error();
    }
  } catch (const std::exception& e) {
    job->outcome.kind = ContextOutcome::Kind::BuilderFailed;
    job->outcome.text = e.what();
  } catch (...) {
    job->outcome.kind = ContextOutcome::Kind::BuilderFailed;
    job->outcome.text = "unknown error";
  }
  return nullptr;
}

// One line, whatever the text holds.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

const std::filesystem::path& executable_path() {
  return stored_start().executable;
}

ContextOutcome build_context_on_thread(const ContextBuilder& builder) {
  ThreadJob job{&builder, {}};
  pthread_attr_t attr;
  int err = pthread_attr_init(&attr);
  if (err == 0) err = pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    return {ContextOutcome::Kind::ThreadFailed, std::nullopt, os_error_text(err)};
  }
  pthread_join(thread, nullptr);
  return std::move(job.outcome);
}

int run_main(const ContextBuilder& builder) {
  log::install_writer();
  // Read once, now: after an update has exchanged the bundle, /proc/self/exe names the old,
  // deleted file, and a relaunch must start the path the process was started from.
  Result<StartState> start = capture_start();
  if (start) stored_start() = *start;
  // Before any text is made: the menu and the pages' texts come in the user's language.
  if (start) i18n::bind(i18n::locale_folder_of(start->executable));

  webview::Builder assembly;
  assembly.plugin(update::make_updater_plugin())
      .invoke_handler(&commands::dispatch)
      .setup(&app::setup)
      .on_menu_event(&app::on_menu_event)
      .services(
          {.open_settings = &app::open_settings, .server_address = &app::configured_server_url});

  ContextOutcome outcome = build_context_on_thread(builder);
  switch (outcome.kind) {
    case ContextOutcome::Kind::ThreadFailed:
      std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                   one_line(outcome.text).c_str());
      return kContextFailureStatus;
    case ContextOutcome::Kind::BuilderFailed:
      std::fprintf(stderr, "the generated application context panicked during its creation: %s\n",
                   one_line(outcome.text).c_str());
      return kContextFailureStatus;
    case ContextOutcome::Kind::Built:
      break;
  }

  if (!start) {
    std::fprintf(stderr, "error while running Tovina Desktop: %s\n",
                 one_line("cannot read the executable's path: " + start.error()).c_str());
    return kBuildFailureStatus;
  }
  // One shell per user: a later launch brings the running one to the front and ends.
  webview::instance::Options claim_options;
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) claim_options.startup_id = id;
  auto claim_paths = webview::instance::paths_for(outcome.context->config.identifier);
  if (!claim_paths) {
    std::fprintf(stderr, "error while running Tovina Desktop: %s\n", claim_paths.error().c_str());
    return kBuildFailureStatus;
  }
  auto claim = webview::instance::claim_or_raise(*claim_paths, claim_options);
  if (!claim) {
    std::fprintf(stderr, "error while running Tovina Desktop: %s\n", claim.error().c_str());
    return kBuildFailureStatus;
  }
  if (claim->kind == webview::instance::Outcome::Kind::Raised) return 0;

  // Before GTK and WebKit start, and while this is the only thread.
  webview::gtk::choose_rendering();
  webview::gtk::BuildOptions options;
  options.instance = std::move(claim->claim);  // none when no private folder could be made
  options.executable = stored_start().executable;
  options.extension_dir = stored_start().executable.parent_path();
  auto app = webview::gtk::build(std::move(assembly).take(), manifest::describe(*outcome.context),
                                 std::move(options));
  if (!app) {
    std::fprintf(stderr, "error while running Tovina Desktop: %s\n", one_line(app.error()).c_str());
    return kBuildFailureStatus;
  }
  // The application handles no run event itself: the shell's defaults apply.
  const int status = (*app)->run([](webview::App&, webview::RunEvent) {});
  if (!(*app)->relaunch_requested()) return status;
  // The windows are closed and the workers stopped: the new process starts now, while this one
  // ends. Nothing is reported when it cannot start.
  (void)start_detached(stored_start());
  return 0;
}

}  // namespace tovina::main
