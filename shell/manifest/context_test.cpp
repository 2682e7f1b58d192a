/*
 * Pins the values a built Context carries, so that a change to a constant, to a default in the
 * configuration types or to the permission catalogue shows up as a failing test. Each test builds
 * its own Context through built(), and the last one also calls build_context to check the flag the
 * build was configured with. The expected version comes from a build macro, while the other
 * expected values are written out here.
 */
#include "manifest/context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "content/asset_table.h"

namespace tovina::manifest {
namespace {

// A failed build is recorded with its error text, then an empty Context is returned and the test
// runs on. ASSERT_TRUE cannot be used here, since it returns without a value and this function
// must return a Context.
Context built(bool dev = false) {
  auto ctx = build_context_for(dev);
  EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error());
  return ctx ? std::move(*ctx) : Context{};
}

TEST(Context, IdentityAndVersion) {
  const Context c = built();
  EXPECT_EQ(c.package.name, "Tovina");
  EXPECT_EQ(c.package.version, TOVINA_VERSION_SETTING);
  EXPECT_EQ(c.package.authors, "Tovina");
  EXPECT_EQ(c.package.description, "Tovina Desktop shell (Phase 4)");
  EXPECT_EQ(c.package.package_name, "tovina-desktop");
  unsigned major = 0, minor = 0, patch = 0;
  // Reads the numbers without the shell's own parser, as a second opinion on major, minor and
  // patch. The result 3 means all three were read; text after the patch is ignored, so "1.2.3-rc1"
  // would give 1, 2 and 3.
  ASSERT_EQ(std::sscanf(TOVINA_VERSION_SETTING, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(c.package.major, major);
  EXPECT_EQ(c.package.minor, minor);
  EXPECT_EQ(c.package.patch, patch);
  EXPECT_EQ(c.config.identifier, "com.tovina.desktop");
  EXPECT_EQ(c.config.product_name, "Tovina");
  EXPECT_EQ(c.config.version, TOVINA_VERSION_SETTING);
  EXPECT_FALSE(c.config.main_binary_name);
}

TEST(Context, TheOneWindowDefinition) {
  const Context c = built();
  // Fatal on failure, because the next line indexes the first window.
  ASSERT_EQ(c.config.windows.size(), 1u);
  const auto& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tovina");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_FALSE(w.x);
  EXPECT_FALSE(w.y);
  EXPECT_TRUE(w.center);
  // main_window() sets none of the switches in this list or the next, so both pin the defaults of
  // WindowConfig. Each value is paired with a key so that a failure names the switch.
  const std::vector<std::pair<const char*, bool>> on = {
      {"resizable", w.resizable},
      {"maximizable", w.maximizable},
      {"minimizable", w.minimizable},
      {"closable", w.closable},
      {"visible", w.visible},
      {"focus", w.focus},
      {"focusable", w.focusable},
      {"decorations", w.decorations},
      {"shadow", w.shadow},
      {"dragDropEnabled", w.drag_drop_enabled},
      {"allowLinkPreview", w.allow_link_preview},
      {"browserAcceleratorKeys", w.browser_accelerator_keys}};
  for (const auto& [key, value] : on) EXPECT_TRUE(value) << key;
  const std::vector<std::pair<const char*, bool>> off = {
      {"fullscreen", w.fullscreen},
      {"maximized", w.maximized},
      {"transparent", w.transparent},
      {"alwaysOnTop", w.always_on_top},
      {"alwaysOnBottom", w.always_on_bottom},
      {"visibleOnAllWorkspaces", w.visible_on_all_workspaces},
      {"contentProtected", w.content_protected},
      {"skipTaskbar", w.skip_taskbar},
      {"hiddenTitle", w.hidden_title},
      {"acceptFirstMouse", w.accept_first_mouse},
      {"incognito", w.incognito},
      {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled},
      {"javascriptDisabled", w.javascript_disabled},
      {"useHttpsScheme", w.use_https_scheme}};
  for (const auto& [key, value] : off) EXPECT_FALSE(value) << key;
  EXPECT_FALSE(w.devtools_setting);
}

TEST(Context, SecurityAndBuildSettings) {
  const Context c = built();
  const auto& s = c.config.security;
  // The policies are optionals: this checks that none is set, and an empty policy text would fail.
  EXPECT_FALSE(s.csp);
  EXPECT_FALSE(s.dev_csp);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_TRUE(s.with_global_interface);
  EXPECT_EQ(s.pattern, "direct");
  EXPECT_TRUE(s.csp_rewrite_exemptions.empty());
  EXPECT_FALSE(s.asset_protocol);
  EXPECT_TRUE(s.asset_protocol_scope.empty());
  EXPECT_TRUE(s.extra_headers.empty());
  EXPECT_TRUE(s.capabilities.empty());
  EXPECT_EQ(c.config.build.frontend_dist, "../www");
  EXPECT_EQ(c.config.build.dev_url, "http://localhost:3100/");
  EXPECT_FALSE(c.config.build.before_dev_command);
  EXPECT_FALSE(c.config.build.before_build_command);
  EXPECT_FALSE(c.config.build.before_bundle_command);
  EXPECT_TRUE(c.config.build.features.empty());
  EXPECT_TRUE(c.injected_scripts.empty());
}

TEST(Context, IconsInPackagingOrderAndPresentInTheTree) {
  const Context c = built();
  const std::vector<std::string> expected = {"icons/32x32.png", "icons/128x128.png",
                                             "icons/128x128@2x.png", "icons/icon.icns",
                                             "icons/icon.ico"};
  EXPECT_EQ(c.config.icons, expected);
  for (const auto& icon : c.config.icons) {
    // Icon paths are relative to the manifest's folder, which is shell under the source root, so
    // the test needs the source tree when it runs.
    const auto path = std::filesystem::path(TOVINA_SOURCE_DIR) / "shell" / icon;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  }
}

TEST(Context, DefaultIconIs32By32Rgba) {
  const Context c = built();
  EXPECT_EQ(c.default_icon.width, 32u);
  EXPECT_EQ(c.default_icon.height, 32u);
  // 32 × 32 × 4 bytes. Fatal on failure, since the checks below index into the data and would read
  // past the end of a shorter one.
  ASSERT_EQ(c.default_icon.rgba.size(), 4096u);
  // A drawn logo: transparent rounded corners, an opaque middle.
  EXPECT_EQ(c.default_icon.rgba[3], 0);
  // Row 16, column 16 is pixel 16 × 32 + 16 = 528; its four bytes start at 2112, and the last, at
  // 2115, is its alpha.
  EXPECT_EQ(c.default_icon.rgba[(16 * 32 + 16) * 4 + 3], 0xFF);
}

TEST(Context, UpdaterSectionIsEndpointsPubkeyAndTheSignedVersionRequired) {
  const Context c = built();
  ASSERT_EQ(c.config.plugins.size(), 1u);
  EXPECT_EQ(c.config.plugins[0].first, "updater");
  const auto text = c.config.plugin_config("updater");
  ASSERT_TRUE(text);
  // Parsed as ordered_json so that begin() and its successor follow the order in the text; the
  // plain json type would sort the keys and hide a change of order.
  const auto section = nlohmann::ordered_json::parse(*text);
  ASSERT_EQ(section.size(), 3u);
  EXPECT_EQ(section.begin().key(), "endpoints");
  EXPECT_EQ(std::next(section.begin()).key(), "pubkey");
  EXPECT_EQ(section["requireSignedVersion"], true);
  // Holds only for a build configured with this endpoint: an empty one gives an empty array and
  // fails here.
  EXPECT_EQ(section["endpoints"], nlohmann::ordered_json::array(
                                      {"https://updates.tovina.com/releases/desktop/latest.json"}));
  EXPECT_EQ(section["pubkey"],
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzYwOTI2OEJFQUY1MEE3MgpSV1J5Q3ZY"
            "cWl5WUpkaHk4NVhCbE5uSUkxWEJLdkpjOS9vdEhkMG1obHMwcUx4WUxFL29OZUpjaAo=");
  // A name without a section gives nullopt, not an empty text.
  EXPECT_FALSE(c.config.plugin_config("fs"));
}

TEST(Context, EmbeddedFilesPermissionsAndDevFlag) {
  const Context c = built();
  ASSERT_NE(c.assets, nullptr);
  EXPECT_EQ(c.assets, &content::AssetTable::embedded());
  EXPECT_TRUE(c.assets->get("/index.html"));
  // Counts distinct commands, as the table is keyed by command: one granted twice counts once.
  // Granting a further command or dropping one changes this number.
  EXPECT_EQ(c.acl.allowed.size(), 97u);
  EXPECT_FALSE(c.dev_build);
  EXPECT_TRUE(built(true).dev_build);
  // The default follows the build option, which is off unless configured on.
  auto standard = build_context();
  ASSERT_TRUE(standard);
#ifdef TOVINA_EXPECT_DEV_BUILD
  // The macro tells the test how the build was configured, so it has to be defined exactly when
  // the development option is on.
  EXPECT_TRUE(standard->dev_build);
#else
  EXPECT_FALSE(standard->dev_build);
#endif
}

}  // namespace
}  // namespace tovina::manifest
