// The update section of the application manifest: where releases are announced, the key
// that signs them, and the switches that weaken the channel's checks.
//
// Pure functions over values: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/url/url.h"

namespace tovina::update {

enum class InstallMode { BasicUi, Quiet, Passive };

// Settings of the Windows installer; read and kept, without effect on this platform.
struct WindowsConfig {
  std::vector<std::string> installer_args;
  std::optional<InstallMode> install_mode;
};

struct UpdaterConfig {
  std::vector<url::Url> endpoints;  // tried in this order
  std::string pubkey;               // Base64 of a minisign public key file
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  std::optional<WindowsConfig> windows;
};

// Reads the section from its JSON text and validates it. Keys are accepted in camelCase and
// in kebab case; unknown keys are ignored; empty text counts as an empty object.
// Failures: the JSON reader's text, "duplicate field `{}`" (also when both spellings of a key
// are given), "missing field `pubkey`", "invalid type: {kind}, expected {what}", "unknown
// variant `{}`, expected one of ...", the URL parser's text for an endpoint that is not an
// absolute URL, and "The configured updater endpoint must use a secure protocol like
// `https`." for a non-https endpoint unless dangerousInsecureTransportProtocol is set.
Result<UpdaterConfig> parse_updater_config(std::string_view json_text);

}  // namespace tovina::update
