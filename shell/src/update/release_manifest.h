// The release manifest an update endpoint answers with: the announced version and where the
// package of each platform lies, with its signature.
//
// Pure functions over values: safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/json/json_reader.h"
#include "platform/rfc3339/rfc3339.h"
#include "platform/semver/semver.h"
#include "platform/url/url.h"

namespace tovina::update {

struct PlatformEntry {
  url::Url url;
  std::string signature;  // Base64 of a minisign signature file
};

struct ReleaseManifest {
  semver::Version version;  // leading lower-case v's removed
  std::optional<std::string> notes;
  std::optional<rfc3339::DateTime> pub_date;
  std::optional<std::string> pub_date_text;  // as written
  // Per-platform form when present; the top-level url and signature are then ignored.
  std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
  // Single-package form: both present whenever platforms is absent.
  std::optional<url::Url> url;
  std::optional<std::string> signature;
  nlohmann::json raw;  // the manifest as received

  // The package entry for the first of `keys` found, or the single package. Fails with
  // "None of the fallback platforms `[...]` were found in the response `platforms` object".
  Result<PlatformEntry> entry_for(std::span<const std::string> keys) const;
};

// Reads a parsed document. Failures: "missing field `{}`", "duplicate field `{}`" (`version`
// also when both it and `name` are given), "invalid type: ...", the version parser's text,
// "invalid value for `pub_date`: {}", the URL parser's text, "the `url` field was not set on
// the updater response", "the `signature` field was not set on the updater response".
Result<ReleaseManifest> read_release_manifest(const json::Document& doc);

// Parses the text as JSON first (the JSON reader's text on failure).
Result<ReleaseManifest> read_release_manifest(std::string_view text);

// `["a", "b"]`: the list form used in the fallback-platforms text.
std::string quoted_list(std::span<const std::string> keys);

}  // namespace tovina::update
