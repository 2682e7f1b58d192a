// Shared set-up of the app's rule tests: a fake layer with the real context, a private
// configuration folder and a clean environment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/menu.h"
#include "app/setup.h"
#include "manifest/description.h"
#include "webview/fake/fake_app.h"

namespace tovina::app::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovina-app-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fake application with this build's context, the app's setup hook and menu handler, and
// its configuration folder below a temporary directory (not created yet).
struct AppFixture : ::testing::Test {
  TempDir tmp;
  std::filesystem::path config_dir = tmp.path() / "config" / "com.tovina.desktop";
  std::filesystem::path config_file = config_dir / "server.json";
  // The administrator's folder ($XDG_CONFIG_DIRS), so the machine's own never counts.
  std::filesystem::path system_dir = tmp.path() / "xdg";
  std::filesystem::path system_file = system_dir / "com.tovina.desktop" / "server.json";
  std::unique_ptr<webview::fake::FakeApp> app;

  void SetUp() override {
    ::unsetenv("TOVINA_SERVER_URL");
    ::setenv("XDG_CONFIG_DIRS", system_dir.c_str(), 1);
    auto ctx = manifest::build_context_for(false);
    ASSERT_TRUE(ctx) << ctx.error();
    webview::Builder builder;
    builder.setup(app::setup).on_menu_event(app::on_menu_event);
    app = std::make_unique<webview::fake::FakeApp>(manifest::describe(*ctx),
                                                   std::move(builder).take());
    app->set_config_dir(config_dir);
  }
  void TearDown() override {
    ::unsetenv("TOVINA_SERVER_URL");
    ::unsetenv("XDG_CONFIG_DIRS");
  }

  std::shared_ptr<webview::fake::FakeWindow> window(std::string_view label) {
    return app->fake_window(label);
  }
};

}  // namespace tovina::app::testing
