/*
 * Serves the settings page's requests to read, change and explain the server address. A change
 * runs through a fixed chain: lock check, clean-up and parsing of the typed text, scheme check,
 * save, navigation of the main window, hiding of the settings window; a failure before the hiding
 * ends it there. Nothing is kept between calls, so a saved address is seen at the next read unless
 * another source outranks it.
 */
#include "app/server_commands.h"

#include "app/server_config.h"
#include "app/system_settings.h"
#include "app/windows.h"
#include "common/text.h"
#include "platform/i18n/i18n.h"
#include "platform/url/url.h"

namespace tovina::app {
namespace {

std::string_view without_trailing_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

}  // namespace

webview::Json get_server_url(webview::App& app) {
  if (auto address = configured_server_url(app)) return *address;
  return nullptr;
}

Result<std::string> set_server_url(webview::App& app, std::string_view typed) {
  if (read_system_settings().server_url_locked) return fail(_(kServerUrlLockedText));
  const std::string_view text = without_trailing_slashes(text::trim_unicode_whitespace(typed));
  auto parsed = url::parse(text);
  if (!parsed) return fail(i18n::fill(_("Invalid server URL: {}"), {parsed.error()}));
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return fail(i18n::fill(_("Server URL must start with http:// or https:// (got {}://)"),
                           {parsed->scheme()}));
  }
  std::string saved(without_trailing_slashes(parsed->href()));
  TOVINA_TRY(save_server_url(app, saved));
  auto main = app.get_window(kMainWindow);
  if (!main) return fail(_("Main window is not available"));
  auto target = url::parse(saved);
  if (!target) return fail(i18n::fill(_("Invalid server URL: {}"), {target.error()}));
  TOVINA_TRY(main->navigate(target->href()));
  // By now the address is saved and shown, so a failed hide does not turn the result into an
  // error.
  if (auto settings = app.get_window(kSettingsWindow)) (void)settings->hide();
  return saved;
}

webview::Json get_shell_info(webview::App& app) {
  webview::Json info = {{"version", app.description().version},
                        {"serverUrlLocked", false},
                        {"serverUrlNote", nullptr}};
  const auto address = resolve_server_address(app);
  // With no address, or with one from the user's own file, the values set above stand.
  if (!address) return info;
  if (address->source == AddressSource::SystemLock) {
    info["serverUrlLocked"] = true;
    info["serverUrlNote"] = i18n::fill(
        _("Set by your administrator in {}; it cannot be changed here."), {address->file.string()});
  } else if (address->source == AddressSource::SystemFile) {
    info["serverUrlNote"] =
        i18n::fill(_("Your administrator's default, from {}."), {address->file.string()});
  } else if (address->source == AddressSource::Environment) {
    info["serverUrlNote"] = i18n::fill(
        _("Set by the environment variable {}, which comes before the address saved here."),
        {kServerUrlEnv});
  }
  return info;
}

}  // namespace tovina::app
