// The application as assembled for the command tests: this build's context on the fake
// layer, the update plug-in, the real dispatcher, setup hook and menu handler, a private
// configuration folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "app/menu.h"
#include "app/setup.h"
#include "commands/dispatch.h"
#include "manifest/description.h"
#include "webview/fake/fake_app.h"
#if TOVINA_HAVE_UPDATE
#include "update/updater_plugin.h"
#endif

namespace tovina::commands::testing {

inline constexpr const char* kLocalPage = "tovina://localhost/index.html";
inline constexpr const char* kServerPage = "https://erp.example.com/app/invoices";

struct CommandFixture : ::testing::Test {
  std::filesystem::path tmp;
  std::filesystem::path config_file;
  std::unique_ptr<webview::fake::FakeApp> app;

  // The update section points at a closed loopback port, so an update pass started by a test
  // never leaves this machine.
  static manifest::Context test_context() {
    auto ctx = manifest::build_context_for(false);
    EXPECT_TRUE(ctx);
    for (auto& [name, text] : ctx->config.plugins) {
      if (name == "updater") {
        auto section = nlohmann::ordered_json::parse(text);
        section["endpoints"] = {"https://127.0.0.1:9/latest.json"};
        text = section.dump();
      }
    }
    return std::move(*ctx);
  }

  void SetUp() override {
    ::unsetenv("TOVINA_SERVER_URL");
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovina-cmd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    tmp = tmpl;
    config_file = tmp / "com.tovina.desktop" / "server.json";
    webview::Builder builder;
#if TOVINA_HAVE_UPDATE
    builder.plugin(update::make_updater_plugin());
#endif
    builder.invoke_handler(dispatch).setup(app::setup).on_menu_event(app::on_menu_event);
    app = std::make_unique<webview::fake::FakeApp>(manifest::describe(test_context()),
                                                   std::move(builder).take());
    app->set_config_dir(tmp / "com.tovina.desktop");
    ASSERT_TRUE(app->start());
    app->select_menu("open_settings");
    app->run_pending();
  }
  void TearDown() override {
    app->run_pending();
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
  }
};

}  // namespace tovina::commands::testing
