/*
 * Assembles the application's Context from built-in values: package identity, the one window,
 * build settings, the updater section, the icon, the embedded file table and the resolved
 * permissions. build_context_for calls the helpers in turn and hands the first failure to its
 * caller instead of a half-filled Context; build_context only supplies the build's own development
 * flag.
 */
#include "manifest/context.h"

#include <nlohmann/json.hpp>

#include "content/asset_table.h"
#include "manifest/build_values.h"
#include "platform/semver/semver.h"
#include "platform/url/url.h"

namespace tovina::manifest {
namespace {

constexpr std::uint8_t kDefaultIconRgba[] = {
#include "manifest/default_icon_rgba.inc"
};
// Four bytes for each of 32 × 32 pixels, 4096 in all: data of another length stops the build here,
// before default_icon could claim a size its bytes don't have.
static_assert(sizeof kDefaultIconRgba == std::size_t{32} * 32 * 4);

Result<PackageInfo> package_info() {
  PackageInfo p;
  p.name = "Tovina";
  p.version = build_values::kVersion;
  p.authors = "Tovina";
  p.description = "Tovina Desktop shell (Phase 4)";
  p.package_name = "tovina-desktop";
  // The three numbers are parsed from the version text itself, so they cannot disagree with it.
  auto v = semver::parse(p.version);
  if (!v) return fail("invalid package version " + p.version + ": " + v.error());
  p.major = v->major;
  p.minor = v->minor;
  p.patch = v->patch;
  return p;
}

webview::WindowConfig main_window() {
  webview::WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = "Tovina";
  w.width = 1400;
  w.height = 900;
  w.min_width = 900;
  w.min_height = 600;
  w.center = true;
  // Every other key keeps the definition's default, which is this build's value.
  return w;
}

Result<BuildSettings> build_settings() {
  BuildSettings b;
  b.frontend_dist = "../www";
  auto dev = url::parse("http://localhost:3100/");
  if (!dev) return fail("invalid development server address: " + dev.error());
  // Keeps the parser's serialized form, not the literal above.
  b.dev_url = dev->href();
  return b;
}

}  // namespace

bool self_update_built_in() {
  // An empty text has its terminator as first character, so no length is needed; the pointer must
  // not be null.
  return build_values::kUpdateEndpoint[0] != '\0';
}

namespace {

std::string updater_section() {
  // ordered_json keeps members as inserted, which Config::plugins promises for its section texts.
  nlohmann::ordered_json section;
  // An empty endpoint builds a shell without self-update (a distribution's package): no
  // endpoint at all, rather than an address the section would refuse.
  section["endpoints"] = self_update_built_in()
                             ? nlohmann::ordered_json::array({build_values::kUpdateEndpoint})
                             : nlohmann::ordered_json::array();
  section["pubkey"] = build_values::kUpdatePubkey;
  // The release tool always signs the version: a signature that names none is an old
  // package served under another version.
  section["requireSignedVersion"] = true;
  return section.dump();
}

Result<Config> config() {
  Config c;
  c.identifier = "com.tovina.desktop";
  c.product_name = "Tovina";
  c.version = build_values::kVersion;
  c.windows = {main_window()};
  c.build = TOVINA_TRY(build_settings());
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  c.plugins = {{"updater", updater_section()}};
  return c;
}

}  // namespace

std::optional<std::string_view> Config::plugin_config(std::string_view name) const {
  for (const auto& [section, text] : plugins) {
    // The view points into this Config's own string, so it must not outlive the Config or a change
    // to plugins. If a name occurred twice, the first would win.
    if (section == name) return text;
  }
  return std::nullopt;
}

Result<Context> build_context_for(bool dev_build) {
  Context ctx;
  ctx.package = TOVINA_TRY(package_info());
  ctx.config = TOVINA_TRY(config());
  ctx.default_icon = {32, 32, {std::begin(kDefaultIconRgba), std::end(kDefaultIconRgba)}};
  // Only the address is kept; the Context does not own the table.
  ctx.assets = &content::AssetTable::embedded();
  ctx.acl = TOVINA_TRY(acl::resolve_permissions(acl::catalogue(), acl::capabilities()));
  ctx.dev_build = dev_build;
  return ctx;
}

Result<Context> build_context() {
  return build_context_for(build_values::kDevBuild);
}

}  // namespace tovina::manifest
