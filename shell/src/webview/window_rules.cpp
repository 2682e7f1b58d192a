/*
 * Stateless checks that turn build flags, window settings and current window state into yes-or-no
 * answers.
 */
#include "webview/window_rules.h"

namespace tovina::webview {

bool developer_tools_enabled(bool developer_extras, bool dev_build, const WindowConfig& config) {
#ifdef NDEBUG
  const bool allowed = developer_extras || dev_build;
#else
  (void)developer_extras;
  (void)dev_build;
  const bool allowed = true;
#endif
  // The match is exact, so "False" does not veto.
  return allowed && config.devtools_setting.value_or("") != "false";
}

bool ends_after_user_close(const std::vector<std::shared_ptr<Window>>& left) {
  return std::ranges::none_of(left, [](const std::shared_ptr<Window>& w) {
    auto state = w->state();
    // A window with no state counts as hidden; an empty list also ends the application.
    return state && state->visible;
  });
}

}  // namespace tovina::webview
