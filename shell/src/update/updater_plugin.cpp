#include "update/updater_plugin.h"

#include <map>

#include "platform/user_folders/user_folders.h"
#include "update/bundle_path.h"
#include "update/daily_check.h"
#include "update/desktop_files.h"
#include "update/engine.h"
#include "update/installer.h"
#include "update/pass_lock.h"
#include "update/privileged_install.h"

namespace tovina::update {
namespace {

constexpr char kInitScript[] =
#include "update/updater_init_js.inc"
    ;

// Read and written on the user-interface thread only.
std::map<const webview::App*, UpdatePass*>& passes() {
  static std::map<const webview::App*, UpdatePass*> table;
  return table;
}

// The bundle installer, stopped by the pass's cancel flag before its moves start.
Installer default_installer() {
  return [](std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
            std::string_view version, const std::atomic<bool>& cancel) -> Result<void> {
    const UpdateEngine& engine = *TOVINA_TRY(update_engine());
    return engine.install(package, bundle, version,
                          {.privileged = move_into_place_with_privileges, .cancel = &cancel});
  };
}

// What a shell killed during an install left behind: work folders older than this process.
// Only while no pass of another shell runs on the bundle, since its folders are in use.
void remove_leftovers(const std::filesystem::path& executable) {
  auto bundle = bundle_path_for(executable);
  if (!bundle) return;
  auto lock = PassLock::acquire(*bundle);
  if (!lock) return;
  remove_stale_work_folders(*bundle, std::filesystem::file_time_type::clock::now());
}

// After a self-update, the first start of the new version brings the per-user install's
// launcher entry, metainfo and icons up to the bundle's.
void refresh_desktop_files_later(webview::App& app, const std::filesystem::path& executable) {
  auto bundle = bundle_path_for(executable);
  if (!bundle) return;
  auto home = user_folders::home();
  if (!home) return;
  app.runtime().spawn([bundle = *bundle, home = *home] { refresh_desktop_files(bundle, home); });
}

class UpdaterPlugin final : public webview::Plugin {
 public:
  UpdaterPlugin(Installer installer, std::uint64_t max_package_bytes, bool shipped)
      : installer_(std::move(installer)),
        max_package_bytes_(max_package_bytes),
        shipped_(shipped) {}
  ~UpdaterPlugin() override {
    if (app_ != nullptr) passes().erase(app_);
  }

  std::string name() const override { return "updater"; }

  Result<void> initialize(webview::App& app, std::string_view config_json) override {
    PassSettings settings{
        .config = TOVINA_TRY(parse_updater_config(config_json)),
        .app_version = app.description().version,
        .executable = app.executable_path(),
        .install = installer_,
        .max_package_bytes = max_package_bytes_,
        .lock_temp_dir = std::nullopt,
    };
    if (shipped_) {
      remove_leftovers(settings.executable);
      refresh_desktop_files_later(app, settings.executable);
    }
    const UpdaterConfig config = settings.config;
    pass_ = std::make_unique<UpdatePass>(std::move(settings));
    app_ = &app;
    passes()[app_] = pass_.get();
    // The bar shows in the main window, the first of the definition.
    if (shipped_ && !app.description().windows.empty()) {
      daily_ = std::make_unique<DailyCheck>(
          app, *pass_,
          DailyCheckSettings{.config = config,
                             .app_version = app.description().version,
                             .executable = app.executable_path(),
                             .schedule = build_check_schedule(),
                             .window_label = app.description().windows.front().label});
      daily_->start();
    }
    return {};
  }

  std::string init_script() const override { return updater_init_script(); }

  void handle(webview::App&, std::string_view cmd, webview::Invoke& call) override {
    // No page is granted these commands; one that arrives anyway gets a plain refusal.
    call.responder.reject("The updater command `" + std::string(cmd) +
                          "` is not available; updates are installed through "
                          "`install_available_update`");
  }

  void on_exit(webview::App&) override {
    if (daily_) daily_->stop();
    if (pass_) pass_->cancel();
  }

 private:
  Installer installer_;
  std::uint64_t max_package_bytes_;
  bool shipped_;  // the product's plug-in: leftovers removed at start, the daily check
  std::unique_ptr<UpdatePass> pass_;
  std::unique_ptr<DailyCheck> daily_;  // after pass_: it goes first
  const webview::App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<webview::Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>(default_installer(), kMaxPackageBytes, true);
}

std::unique_ptr<webview::Plugin> make_updater_plugin(Installer installer,
                                                     std::uint64_t max_package_bytes) {
  return std::make_unique<UpdaterPlugin>(std::move(installer), max_package_bytes, false);
}

std::string updater_init_script() {
  return kInitScript;
}

UpdatePass* update_pass_of(const webview::App& app) {
  auto it = passes().find(&app);
  return it == passes().end() ? nullptr : it->second;
}

}  // namespace tovina::update
