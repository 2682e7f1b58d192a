// Test helpers for the update channel: a minisign key pair made with the real minisign tool
// in a scratch folder, signatures of packages with chosen trusted comments, and a manifest
// section built around the key.
//
// For tests only; one object per test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/http/testing/test_server.h"

namespace tovina::update::testing {

class SigningKey {
 public:
  // Makes a fresh key pair; fails with the tool's output.
  static Result<SigningKey> create(const std::filesystem::path& dir);

  // Base64 of the public key file, as the manifest's pubkey holds it.
  const std::string& pubkey_base64() const { return pubkey_base64_; }

  // Signs the bytes, writes them to `<dir>/<name>` and returns Base64 of the signature file.
  // An empty trusted comment leaves minisign's default one.
  Result<std::string> sign(std::string_view name, std::string_view package,
                           std::string_view trusted_comment) const;

  // Path of the package file `sign` wrote.
  std::filesystem::path file(std::string_view name) const { return dir_ / std::string(name); }

 private:
  std::filesystem::path dir_;
  std::string pubkey_base64_;
};

// The update section around the key and the endpoints.
nlohmann::json updater_section(const SigningKey& key, const std::vector<std::string>& endpoints,
                               bool insecure = true);

// A release manifest in single-package form.
nlohmann::json single_package_manifest(std::string_view version, std::string_view url,
                                       std::string_view signature);

}  // namespace tovina::update::testing
