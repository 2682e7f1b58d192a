/*
 * Turns JSON text into a checked UpdaterConfig, stopping at the first failing step, since
 * TOVINA_TRY hands its error straight back to the caller. Fields are looked up in a fixed order
 * through an ObjectReader, so with several faults the one reported follows that order, not the
 * order in the text. The rule on endpoint schemes comes last, as it needs both the endpoints and a
 * flag read after them.
 */
#include "update/updater_config.h"

#include "platform/json/json_reader.h"
#include "update/object_reader.h"

namespace tovina::update {
namespace {

using Json = nlohmann::json;

// An absent key leaves `out` as it was, so the default in UpdaterConfig stands. A null counts as
// present and fails as a non-boolean.
Result<void> read_flag(const ObjectReader& r, std::string_view name, std::string_view kebab,
                       bool& out) {
  const Json* v = TOVINA_TRY(r.field(name, kebab));
  if (v) out = TOVINA_TRY(read_bool(*v));
  return {};
}

Result<WindowsConfig> read_windows(const ObjectReader& parent, const Json& value) {
  TOVINA_TRY(expect_object(value, "struct WindowsConfig"));
  // A nlohmann object keeps one value per key, so a repeated key cannot be seen in `value` alone;
  // the reader also gets the document and this object's path in it.
  ObjectReader r(parent.document(), parent.member_pointer("windows"), value);
  WindowsConfig w;
  if (const Json* args = TOVINA_TRY(r.field("installerArgs", "installer-args"))) {
    if (!args->is_array()) return fail(json::invalid_type(*args, "a sequence"));
    for (const Json& a : *args) w.installer_args.push_back(TOVINA_TRY(read_string(a)));
  }
  if (const Json* mode = TOVINA_TRY(r.field("installMode", "install-mode"))) {
    std::string m = TOVINA_TRY(read_string(*mode));
    if (m == "basicUi") {
      w.install_mode = InstallMode::BasicUi;
    } else if (m == "quiet") {
      w.install_mode = InstallMode::Quiet;
    } else if (m == "passive") {
      w.install_mode = InstallMode::Passive;
    } else {
      return fail("unknown variant `" + m + "`, expected one of `basicUi`, `quiet`, `passive`");
    }
  }
  return w;
}

}  // namespace

Result<UpdaterConfig> parse_updater_config(std::string_view json_text) {
  // Text of nothing but whitespace goes on as an empty object, so it fails on the missing `pubkey`
  // and not as a JSON syntax error.
  bool blank = json_text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  json::Document doc;
  if (blank) {
    doc.value = Json::object();
  } else {
    doc = TOVINA_TRY(json::read(json_text));
  }
  TOVINA_TRY(expect_object(doc.value, "struct UpdaterConfig"));
  ObjectReader r(doc, "", doc.value);
  UpdaterConfig c;

  if (const Json* eps = TOVINA_TRY(r.field("endpoints"))) {
    if (!eps->is_array()) return fail(json::invalid_type(*eps, "a sequence"));
    for (const Json& e : *eps) {
      std::string text = TOVINA_TRY(read_string(e));
      c.endpoints.push_back(TOVINA_TRY(url::parse(text)));
    }
  }
  const Json* key = TOVINA_TRY(r.field("pubkey"));
  if (!key) return fail("missing field `pubkey`");
  c.pubkey = TOVINA_TRY(read_string(*key));

  TOVINA_TRY(read_flag(r, "dangerousInsecureTransportProtocol",
                       "dangerous-insecure-transport-protocol",
                       c.dangerous_insecure_transport_protocol));
  TOVINA_TRY(read_flag(r, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
                       c.dangerous_accept_invalid_certs));
  TOVINA_TRY(read_flag(r, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                       c.dangerous_accept_invalid_hostnames));
  TOVINA_TRY(
      read_flag(r, "requireSignedVersion", "require-signed-version", c.require_signed_version));
  TOVINA_TRY(read_flag(r, "allowDowngrades", "allow-downgrades", c.allow_downgrades));

  // Unlike a null flag, a null here counts as absent and leaves `windows` empty.
  if (const Json* w = TOVINA_TRY(r.field("windows")); w && !w->is_null()) {
    c.windows = TOVINA_TRY(read_windows(r, *w));
  }

  // One endpoint with another scheme fails the whole section, even after valid https ones. Inside
  // the endpoint loop above, this test would still see the flag's default of false.
  if (!c.dangerous_insecure_transport_protocol) {
    for (const auto& e : c.endpoints) {
      if (e.scheme() != "https") {
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
      }
    }
  }
  return c;
}

}  // namespace tovina::update
