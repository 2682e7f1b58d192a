// The background update check while the shell runs: a little after start, then once a day,
// it asks the channel (nothing downloaded, nothing installed) on a worker and, when the
// channel offers a newer version, shows a bar in the main window: "Tovina Desktop 1.4.0 is
// available" with "Install and relaunch", which runs the same pass as the settings page's
// button (update_pass.h), and "Not now", which hides it until the next day's check. Where
// updates are off (update_policy.h, or a build without an endpoint) no request is made. A
// failed check is only logged. The rules are those of check_schedule.h.
//
// Threads: start(), stop() and everything the bar does on the user-interface thread; the
// check on a worker of the app's runtime. The object must outlive the app's workers.
#pragma once

#include <memory>
#include <string>

#include "platform/i18n/i18n.h"
#include "update/check_schedule.h"
#include "update/update_pass.h"
#include "update/updater_config.h"
#include "webview/webview.h"

namespace tovina::update {

inline constexpr char kInstallAndRelaunchButton[] = N_("Install and relaunch");
inline constexpr char kNotNowButton[] = N_("Not now");
// The id of the bar, in the main window.
inline constexpr char kUpdateNoticeId[] = "update-available";

struct DailyCheckSettings {
  UpdaterConfig config;  // the build's update section
  std::string app_version;
  std::filesystem::path executable;  // as read at start-up
  CheckSchedule schedule;
  std::string window_label;  // where the bar shows: the main window
};

class DailyCheck {
 public:
  DailyCheck(webview::App& app, UpdatePass& pass, DailyCheckSettings settings);
  ~DailyCheck();
  DailyCheck(const DailyCheck&) = delete;
  DailyCheck& operator=(const DailyCheck&) = delete;

  // Arms the first check.
  void start();
  // Ends a check under way and every later one; nothing more is shown.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tovina::update
