#include "update/updater_plugin.h"

#include <map>

#include "manifest/context.h"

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

// Until the bundle installer is part of this build.
Installer default_installer() {
  return {};
}

class UpdaterPlugin final : public webview::Plugin {
 public:
  UpdaterPlugin(Installer installer, std::uint64_t max_package_bytes)
      : installer_(std::move(installer)), max_package_bytes_(max_package_bytes) {}
  ~UpdaterPlugin() override {
    if (app_ != nullptr) passes().erase(app_);
  }

  std::string name() const override { return "updater"; }

  Result<void> initialize(webview::App& app, std::string_view config_json) override {
    PassSettings settings{
        .config = TOVINA_TRY(parse_updater_config(config_json)),
        .app_version = app.context().package.version,
        .executable = app.executable_path(),
        .install = installer_,
        .max_package_bytes = max_package_bytes_,
        .lock_temp_dir = std::nullopt,
    };
    pass_ = std::make_unique<UpdatePass>(std::move(settings));
    app_ = &app;
    passes()[app_] = pass_.get();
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
    if (pass_) pass_->cancel();
  }

 private:
  Installer installer_;
  std::uint64_t max_package_bytes_;
  std::unique_ptr<UpdatePass> pass_;
  const webview::App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<webview::Plugin> make_updater_plugin() {
  return make_updater_plugin(default_installer(), kMaxPackageBytes);
}

std::unique_ptr<webview::Plugin> make_updater_plugin(Installer installer,
                                                     std::uint64_t max_package_bytes) {
  return std::make_unique<UpdaterPlugin>(std::move(installer), max_package_bytes);
}

std::string updater_init_script() {
  return kInitScript;
}

UpdatePass* update_pass_of(const webview::App& app) {
  auto it = passes().find(&app);
  return it == passes().end() ? nullptr : it->second;
}

}  // namespace tovina::update
