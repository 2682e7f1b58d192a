// One update pass's checker: built from the update section, it asks the endpoints for the
// release manifest and decides whether the release is an update for the running version.
//
// Threads: build_checker and the pure helpers are safe from any thread. check() blocks on
// the network: call it from a worker thread. A checker belongs to one pass and is not
// shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/http/http_client.h"
#include "platform/rfc3339/rfc3339.h"
#include "platform/semver/semver.h"
#include "platform/url/url.h"
#include "update/bundle_path.h"
#include "update/updater_config.h"

namespace tovina::update {

// "tovina-desktop-updater/<version>", sent with every request of the update service.
std::string user_agent();

// Bounds of what the update service holds in memory: the release manifest's body, and the
// package (a build setting, TOVINA_UPDATE_MAX_PACKAGE_MIB).
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
#ifndef TOVINA_UPDATE_MAX_PACKAGE_MIB
#error "TOVINA_UPDATE_MAX_PACKAGE_MIB must be defined by the build"
#endif
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{TOVINA_UPDATE_MAX_PACKAGE_MIB}
                                                  << 20;

// Overall deadlines: the manifest's answer, and the package's download, whose deadline grows by
// the time its announced size takes at the floor rate (build settings
// TOVINA_UPDATE_DEADLINE_SECONDS and TOVINA_UPDATE_FLOOR_RATE_KIB). Without them a channel
// that trickles its body would keep a pass waiting for ever.
#ifndef TOVINA_UPDATE_DEADLINE_SECONDS
#error "TOVINA_UPDATE_DEADLINE_SECONDS must be defined by the build"
#endif
inline constexpr std::chrono::seconds kUpdateDeadline{TOVINA_UPDATE_DEADLINE_SECONDS};
inline constexpr std::uint64_t kPackageFloorRate = std::uint64_t{TOVINA_UPDATE_FLOOR_RATE_KIB}
                                                   << 10;

// "1 MiB", "512 MiB", or the number of bytes when it is not a whole number of MiB.
std::string size_text(std::uint64_t bytes);

struct UpdateChecker {
  std::vector<url::Url> endpoints;
  std::string pubkey;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;  // selects the different rule instead of the newer rule
  semver::Version current_version;
  std::string target;       // operating-system name
  std::string arch;         // architecture
  std::string bundle_type;  // package kind
  std::vector<http::Header> headers;
  std::optional<std::chrono::seconds> timeout;  // none configured
  std::optional<std::string> proxy;             // none configured
  std::filesystem::path bundle_path;
  // Not part of the channel's rules: what this shell holds in memory, and the pass's stop.
  std::uint64_t max_manifest_bytes = kMaxManifestBytes;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  std::chrono::milliseconds deadline = kUpdateDeadline;
  std::uint64_t package_floor_rate = kPackageFloorRate;  // bytes per second
  http::CancelToken* cancel = nullptr;                   // not owned

  // "<target>-<arch>-<bundle_type>", then "<target>-<arch>".
  std::vector<std::string> platform_keys() const;
  http::Options http_options() const;
};

struct AvailableUpdate {
  std::string current_version;  // normalized
  std::string version;          // normalized, no leading v
  std::optional<std::string> notes;
  std::optional<rfc3339::DateTime> pub_date;
  url::Url download_url;
  std::string signature;  // Base64 of the signature file
  nlohmann::json raw_json;
  std::vector<http::Header> headers;
  std::optional<std::chrono::seconds> timeout;
  std::optional<std::string> proxy;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  std::filesystem::path bundle_path;
  // What the download needs to verify the package.
  std::string pubkey;
  bool require_signed_version = false;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  std::chrono::milliseconds deadline = kUpdateDeadline;
  std::uint64_t package_floor_rate = kPackageFloorRate;  // bytes per second
  http::CancelToken* cancel = nullptr;                   // not owned

  http::Options http_options() const;
};

// Fails, in this order, with "Updater does not have any endpoints set.", the executable's
// failure, the bundle path's failure, the version parser's text for app_version.
Result<UpdateChecker> build_checker(const UpdaterConfig& config, std::string_view app_version,
                                    const Result<std::filesystem::path>& executable);

// The version as it goes into an endpoint address: bytes below 0x20, 0x7F and '+' as %XX.
std::string encode_version(std::string_view version);
// The endpoint text with its placeholders filled in, percent-encoded spellings first.
std::string fill_placeholders(std::string_view endpoint, const UpdateChecker& checker);

// The version rules: newer (compare with build metadata) or, with allow_downgrades, different.
bool is_update(const semver::Version& current, const semver::Version& release,
               bool allow_downgrades);

// Asks the endpoints in order. No update: nullopt (a 204 answer, or a release that is not an
// update). Failures: see the update command's table (URL parser, HTTP client, JSON reader,
// manifest texts, "Could not fetch a valid release JSON from the remote", fallback platforms).
Result<std::optional<AvailableUpdate>> check(const UpdateChecker& checker);

}  // namespace tovina::update
