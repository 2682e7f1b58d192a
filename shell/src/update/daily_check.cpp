/*
 * Drives the check plan: waits, asks the update channel on a worker, and shows the outcome in the
 * main window's bar. arm() sets a timer, wake() starts a check when one is due, and answered()
 * takes the result back on the main thread and arms the next timer. The bar's buttons lead to
 * not_now() or to install(), which runs the user's own update pass and tells its answer in the
 * same bar. Callbacks hold the state weakly, so one that arrives after its end does nothing.
 */
#include "update/daily_check.h"

#include <utility>

#include "app/system_settings.h"
#include "platform/http/http_client.h"
#include "platform/i18n/i18n.h"
#include "platform/log/log.h"
#include "update/engine.h"
#include "update/update_policy.h"

namespace tovina::update {
namespace {

// Runs on a worker: the channel only, as the pass would ask it.
CheckFound ask_channel(const DailyCheckSettings& settings, http::CancelToken& cancel) {
  // A failure here means that updates do not apply to this setup, so it is logged quietly and
  // reported as Off, which also takes down an offer already shown.
  auto config = config_for_pass(settings.config, settings.executable, app::read_system_settings());
  if (!config) {
    log::debug("update", "No background update check: " + config.error());
    return {CheckFound::Kind::Off, {}};
  }
  if (config->endpoints.empty()) {
    log::debug("update", "No background update check: this build has no update channel");
    return {CheckFound::Kind::Off, {}};
  }
  // The lambda gives TOVINA_TRY a Result to return early from; ask_channel() itself returns a
  // CheckFound.
  auto found = [&]() -> Result<std::optional<AvailableUpdate>> {
    const UpdateEngine& engine = *TOVINA_TRY(update_engine());
    UpdateChecker checker =
        TOVINA_TRY(engine.build_checker(*config, settings.app_version, settings.executable));
    // The checker holds only a pointer; the worker's shared token keeps it valid for the whole
    // check.
    checker.cancel = &cancel;
    return engine.check(checker);
  }();
  if (!found) {
    // A check cancelled by stop() is no fault worth a warning.
    if (!cancel.cancelled())
      log::warning("update", "Background update check failed: " + found.error());
    return {CheckFound::Kind::Failed, {}};
  }
  if (!*found) {
    log::debug("update", "Background update check: nothing newer than " + settings.app_version);
    return {CheckFound::Kind::NoUpdate, {}};
  }
  log::info("update", "Background update check: " + (*found)->version + " is available");
  return {CheckFound::Kind::Update, (*found)->version};
}

}  // namespace

struct DailyCheck::State : std::enable_shared_from_this<DailyCheck::State> {
  State(webview::App& a, UpdatePass& p, DailyCheckSettings s)
      : app(a),
        pass(p),
        settings(std::move(s)),
        plan(settings.schedule, std::chrono::system_clock::now()) {}

  webview::App& app;
  UpdatePass& pass;
  // Must stay declared before plan, which is built from settings.schedule; members are initialized
  // in the order of declaration.
  const DailyCheckSettings settings;
  CheckPlan plan;  // main thread only
  bool stopped = false;
  bool checking = false;
  // Shared with the worker of a check under way, which may outlive this state.
  std::shared_ptr<http::CancelToken> cancel = std::make_shared<http::CancelToken>();

  void arm() {
    if (stopped) return;
    app.run_after(plan.wait(std::chrono::system_clock::now()), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->wake();
    });
  }

  void wake() {
    if (stopped) return;
    // A wake can come early because waits are capped: with five hours left, the timer fires after
    // one and is set again.
    if (!plan.due(std::chrono::system_clock::now()) || checking) {
      arm();
      return;
    }
    // The user's own pass is already asking, so this turn is recorded as skipped and the next
    // comes a full period later.
    if (pass.running()) {
      apply(plan.checked(std::chrono::system_clock::now(), {CheckFound::Kind::Skipped, {}}));
      arm();
      return;
    }
    checking = true;
    // The worker gets its own copy of the settings and a share of the token, so it needs nothing
    // from this state while it runs.
    app.runtime().spawn(
        [weak = weak_from_this(), settings = settings, cancel = cancel, &runtime = app.runtime()] {
          CheckFound found = ask_channel(settings, *cancel);
          // The plan and the bar belong to the main thread, so the answer is posted there instead
          // of being applied on the worker.
          runtime.post_to_main([weak, found = std::move(found)] {
            if (auto self = weak.lock()) self->answered(found);
          });
        });
  }

  void answered(CheckFound found) {
    checking = false;
    if (stopped) return;
    // A pass of the user's started meanwhile: it tells what it finds.
    if (pass.running()) found = {CheckFound::Kind::Skipped, {}};
    // The period counts from the arrival of the answer, so a slow check pushes the next one back.
    apply(plan.checked(std::chrono::system_clock::now(), found));
    arm();
  }

  void apply(const BarChange& change) {
    if (change.kind == BarChange::Kind::Hide) {
      app.withdraw_notice(settings.window_label, kUpdateNoticeId);
    } else if (change.kind == BarChange::Kind::Show) {
      offer(change.version);
    }
  }

  void offer(const std::string& version) {
    // The button callbacks live as long as the notice does; a strong pointer in them would keep
    // the state alive with it.
    auto weak = weak_from_this();
    webview::Notice notice{
        .id = kUpdateNoticeId,
        .text = i18n::fill(_("Tovina Desktop {} is available"), {version}),
        .actions = {{_(kInstallAndRelaunchButton),
                     [weak, version] {
                       if (auto self = weak.lock()) self->install(version);
                     }},
                    {_(kNotNowButton),
                     [weak] {
                       if (auto self = weak.lock()) self->apply(self->plan.not_now());
                     }}},
        .closable = false,
    };
    if (auto shown = app.show_notice(settings.window_label, std::move(notice)); !shown) {
      log::debug("update", "The update bar could not be shown: " + shown.error());
    }
  }

  void tell(std::string text, bool closable) {
    (void)app.show_notice(
        settings.window_label,
        {.id = kUpdateNoticeId, .text = std::move(text), .actions = {}, .closable = closable});
  }

  // The settings page's pass, answered in the bar instead of the page.
  void install(const std::string& version) {
    if (stopped) return;
    // Forgets the offer first, so that a later check can show the same version again if the
    // install fails; the progress text then takes the bar under the same id.
    apply(plan.install_started());
    tell(i18n::fill(_("Installing Tovina Desktop {}\u2026"), {version}), false);
    webview::Invoke call;
    call.command = "install_available_update";
    call.window_label = settings.window_label;
    call.webview_label = settings.window_label;
    // The answer is passed on to the main thread, whichever thread the pass gives it from.
    call.responder = webview::Responder(
        [weak = weak_from_this(), &runtime = app.runtime()](bool ok, webview::Json value) {
          runtime.post_to_main([weak, ok, value = std::move(value)] {
            if (auto self = weak.lock()) self->install_answered(ok, value);
          });
        });
    pass.start(app, call);
  }

  void install_answered(bool ok, const webview::Json& value) {
    if (stopped) return;
    // A failure may be any JSON value: a string is shown as it is, anything else as its JSON text.
    // On success a string is the installed version, and any other value means there was no update.
    if (!ok) {
      tell(value.is_string() ? value.get<std::string>() : value.dump(), true);
    } else if (value.is_string()) {
      tell(
          i18n::fill(_("Update {} installed; the app is relaunching."), {value.get<std::string>()}),
          false);
    } else {
      tell(_("No update available."), true);
    }
  }
};

DailyCheck::DailyCheck(webview::App& app, UpdatePass& pass, DailyCheckSettings settings)
    : state_(std::make_shared<State>(app, pass, std::move(settings))) {}

DailyCheck::~DailyCheck() {
  stop();
}

void DailyCheck::start() {
  state_->arm();
}

// Final for this object: the flag is never cleared, so a later start() arms nothing. Cancelling
// also asks a check under way to end early, and answered() drops its result.
void DailyCheck::stop() {
  state_->stopped = true;
  state_->cancel->cancel();
}

}  // namespace tovina::update
