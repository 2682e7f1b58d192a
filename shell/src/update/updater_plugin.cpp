#include "update/updater_plugin.h"

namespace tovina::update {
namespace {

constexpr char kInitScript[] =
#include "update/updater_init_js.inc"
    ;

class UpdaterPlugin final : public webview::Plugin {
 public:
  std::string name() const override { return "updater"; }

  Result<void> initialize(webview::App&, std::string_view config_json) override {
    config_ = TOVINA_TRY(parse_updater_config(config_json));
    return {};
  }

  std::string init_script() const override { return updater_init_script(); }

  void handle(webview::App&, std::string_view cmd, webview::Invoke& call) override {
    // No page is granted these commands; one that arrives anyway gets a plain refusal.
    call.responder.reject("The updater command `" + std::string(cmd) +
                          "` is not available; updates are installed through "
                          "`install_available_update`");
  }

 private:
  std::optional<UpdaterConfig> config_;
};

}  // namespace

std::unique_ptr<webview::Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>();
}

std::string updater_init_script() {
  return kInitScript;
}

Result<UpdaterConfig> configured_updater(const webview::AppDescription& description) {
  return parse_updater_config(description.plugin_section("updater").value_or(""));
}

}  // namespace tovina::update
