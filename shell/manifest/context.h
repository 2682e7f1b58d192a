// The application context: every value fixed when the shell is built (identity, the window
// definition, security and build settings, packaging icons, plug-in sections), with the
// default window icon, the embedded file table and the resolved page permissions.
//
// A context is immutable once built; the backend owns it for the life of the process and
// hands out const references, readable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "manifest/permissions.h"
#include "webview/types.h"

namespace tovina::content {
class AssetTable;
}

namespace tovina::manifest {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
  std::uint64_t major = 0, minor = 0, patch = 0;  // of `version`
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool with_global_interface = true;  // the injected script interface in every top-level frame
  std::string pattern = "direct";     // pages call the bridge themselves, no isolating frame
  std::vector<std::string> csp_rewrite_exemptions;
  bool asset_protocol = false;  // serving local files from disk to pages
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::pair<std::string, std::string>> extra_headers;  // for embedded pages
  std::vector<std::string> capabilities;  // written inside the configuration: none
};

struct BuildSettings {
  std::string frontend_dist = "../www";  // relative to the manifest's folder
  std::string dev_url;                   // the development server, serialized
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::vector<std::string> features;
};

struct Config {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::optional<std::string> main_binary_name;
  std::vector<webview::WindowConfig> windows;
  SecuritySettings security;
  BuildSettings build;
  std::vector<std::string> icons;  // relative to the manifest's folder, in packaging order
  // Section name → the section's JSON text, members in their written order.
  std::vector<std::pair<std::string, std::string>> plugins;

  // The JSON text of a plug-in section, or nullopt when there is none.
  std::optional<std::string_view> plugin_config(std::string_view name) const;
};

using Icon = webview::Icon;

struct Context {
  PackageInfo package;
  Config config;
  Icon default_icon;
  const content::AssetTable* assets = nullptr;  // the embedded file table; lives for ever
  acl::Resolved acl;
  // Scripts the shell adds to every page after its injected script interface; plug-in
  // scripts are added by the backend from Plugin::init_script.
  std::vector<std::string> injected_scripts;
  // Pages come from config.build.dev_url, whose origin then counts as local.
  bool dev_build = false;
};

// Builds the context of this build (dev_build from the TOVINA_DEV_BUILD option). Every
// value is a constant, so it fails only in a broken build, with a text naming what did not
// parse.
Result<Context> build_context();
// The same with dev_build given.
Result<Context> build_context_for(bool dev_build);

// Whether this build updates itself: an empty TOVINA_UPDATE_ENDPOINT builds a shell whose
// updates come from its package (a distribution that builds it from source).
bool self_update_built_in();

}  // namespace tovina::manifest
