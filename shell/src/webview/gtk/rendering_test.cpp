/*
 * Checks the choice of renderer against made-up device folders and the real process environment.
 * The fixture gives each test a fresh temporary folder and clears both variables before and after
 * it. The tests then call the code and read the variables back.
 */
#include "webview/gtk/rendering.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovina::webview::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVariables[] = {"WEBKIT_DISABLE_DMABUF_RENDERER",
                                      "WEBKIT_DISABLE_COMPOSITING_MODE"};

class Rendering : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/rendering-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* name : kVariables) unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
    fs::remove_all(dir_);
  }
  fs::path dri(const std::vector<std::string>& entries) {
    const fs::path d = dir_ / "dri";
    fs::create_directory(d);
    // Plain one-byte files are enough, because has_render_node looks only at the names.
    for (const std::string& e : entries) std::ofstream(d / e).put('\0');
    return d;
  }
  // The marker tells an unset variable from an empty one, and keeps a null pointer out of
  // std::string.
  static std::string value(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "<unset>";
  }
  fs::path dir_;
};

TEST_F(Rendering, WithoutARenderNodeWebKitDrawsOnTheCpu) {
  struct Case {
    const char* what;
    fs::path dri_dir;
  };
  const Case cases[] = {
      {"no dri folder", dir_ / "missing"},
      {"an empty dri folder", dri({})},
      {"a display card without a render node", dri({"card0", "by-path"})},
  };
  for (const Case& c : cases) {
    // choose_rendering does not overwrite, so a "1" left by the case before would let this one
    // pass without any work.
    for (const char* name : kVariables) unsetenv(name);
    EXPECT_FALSE(has_render_node(c.dri_dir)) << c.what;
    choose_rendering(c.dri_dir);
    for (const char* name : kVariables) EXPECT_EQ(value(name), "1") << c.what << ": " << name;
    fs::remove_all(dir_ / "dri");
  }
}

TEST_F(Rendering, WithARenderNodeWebKitsDefaultsStand) {
  const fs::path d = dri({"card0", "renderD128"});
  EXPECT_TRUE(has_render_node(d));
  choose_rendering(d);
  for (const char* name : kVariables) EXPECT_EQ(value(name), "<unset>") << name;
}

// The two variables are handled separately: the user's "0" survives while the other, still unset,
// becomes "1".
TEST_F(Rendering, TheUsersOwnSettingStands) {
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  choose_rendering(dir_ / "missing");
  EXPECT_EQ(value("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  EXPECT_EQ(value("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
}

}  // namespace
}  // namespace tovina::webview::gtk
