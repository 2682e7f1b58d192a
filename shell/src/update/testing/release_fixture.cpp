/*
 * Makes signed releases for updater tests with the minisign tool. A SigningKey is created in a
 * folder first, then signs packages with the secret key kept there; the JSON builders put its
 * public key and the signatures into the texts an updater reads. Both are Base64 of whole minisign
 * files.
 */
#include "update/testing/release_fixture.h"

namespace tovina::update::testing {

using tovina::testing::base64_encode;
using tovina::testing::read_file;
using tovina::testing::run_tool;
using tovina::testing::write_file;

Result<SigningKey> SigningKey::create(const std::filesystem::path& dir) {
  SigningKey k;
  k.dir_ = dir;
  auto pub = dir / "update.pub";
  auto sec = dir / "update.key";
  // -W makes a key without a password, so the tool does not stop to ask for one.
  TOVINA_TRY(run_tool({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}));
  k.pubkey_base64_ = base64_encode(read_file(pub));
  return k;
}

Result<std::string> SigningKey::sign(std::string_view name, std::string_view package,
                                     std::string_view trusted_comment) const {
  auto path = file(name);
  write_file(path, package);
  std::vector<std::string> argv = {"minisign", "-S",         "-s", (dir_ / "update.key").string(),
                                   "-m",       path.string()};
  // Without -t minisign writes a default trusted comment of its own.
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(std::string(trusted_comment));
  }
  TOVINA_TRY(run_tool(argv));
  return base64_encode(read_file(path.string() + ".minisig"));
}

nlohmann::json updater_section(const SigningKey& key, const std::vector<std::string>& endpoints,
                               bool insecure) {
  nlohmann::json j = {{"endpoints", endpoints}, {"pubkey", key.pubkey_base64()}};
  if (insecure) j["dangerousInsecureTransportProtocol"] = true;
  return j;
}

nlohmann::json single_package_manifest(std::string_view version, std::string_view url,
                                       std::string_view signature) {
  return {{"version", version}, {"url", url}, {"signature", signature}};
}

}  // namespace tovina::update::testing
