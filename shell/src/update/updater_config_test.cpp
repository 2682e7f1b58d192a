/*
 * Feeds literal JSON sections to parse_updater_config and compares the resulting fields or the
 * exact error text. Most tests walk a table or list of inputs and add the case's name or text to
 * the failure message, so a broken row can be found. Error texts are compared whole, so a change
 * of wording in the parser or in the readers below it shows up here. Nothing is shared between the
 * tests but one constant message.
 */
#include "update/updater_config.h"

#include <gtest/gtest.h>

#include "platform/json/json_reader.h"

namespace tovina::update {
namespace {

// A separate copy of the parser's message, compared for equality: a change of wording must be made
// in both places.
constexpr char kSecureText[] =
    "The configured updater endpoint must use a secure protocol like `https`.";

// The two texts differ in key spelling alone. Each flag is set to true because false is the
// default, and a spelling that was not recognised would then go unnoticed. The first endpoint is
// plain http, so the parse succeeds only if the insecure transport flag is read in that spelling
// too.
TEST(UpdaterConfig, CamelCaseAndKebabCaseKeysSetTheSameFields) {
  const char* spellings[] = {
      R"({"endpoints": ["http://127.0.0.1:1/a", "https://u.test/b"], "pubkey": "KEY",
          "dangerousInsecureTransportProtocol": true, "dangerousAcceptInvalidCerts": true,
          "dangerousAcceptInvalidHostnames": true, "requireSignedVersion": true,
          "allowDowngrades": true,
          "windows": {"installerArgs": ["/S", "/D"], "installMode": "quiet"}})",
      R"({"endpoints": ["http://127.0.0.1:1/a", "https://u.test/b"], "pubkey": "KEY",
          "dangerous-insecure-transport-protocol": true, "dangerous-accept-invalid-certs": true,
          "dangerous-accept-invalid-hostnames": true, "require-signed-version": true,
          "allow-downgrades": true,
          "windows": {"installer-args": ["/S", "/D"], "install-mode": "quiet"}})",
  };
  for (const char* text : spellings) {
    auto c = parse_updater_config(text);
    ASSERT_TRUE(c) << c.error() << "\n" << text;
    // Stops the test before the indexing below if an endpoint is missing.
    ASSERT_EQ(c->endpoints.size(), 2u);
    // The endpoints must keep the order of the text, since they are tried in that order.
    EXPECT_EQ(c->endpoints[0].href(), "http://127.0.0.1:1/a");
    EXPECT_EQ(c->endpoints[1].href(), "https://u.test/b");
    EXPECT_EQ(c->pubkey, "KEY");
    EXPECT_TRUE(c->dangerous_insecure_transport_protocol);
    EXPECT_TRUE(c->dangerous_accept_invalid_certs);
    EXPECT_TRUE(c->dangerous_accept_invalid_hostnames);
    EXPECT_TRUE(c->require_signed_version);
    EXPECT_TRUE(c->allow_downgrades);
    ASSERT_TRUE(c->windows);
    EXPECT_EQ(c->windows->installer_args, (std::vector<std::string>{"/S", "/D"}));
    EXPECT_EQ(c->windows->install_mode, InstallMode::Quiet);
  }
}

// `Endpoints` with a capital letter shows that key names are matched by exact case: taken as
// `endpoints`, the value 5 would fail as not being a sequence. The nested value under `colour`
// shows that an unknown key may hold any shape.
TEST(UpdaterConfig, AbsentKeysTakeTheirDefaultsAndUnknownKeysAreIgnored) {
  auto c = parse_updater_config(R"({"pubkey": "K", "colour": [1, {"x": 2}], "Endpoints": 5})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->endpoints.empty());
  EXPECT_EQ(c->pubkey, "K");
  EXPECT_FALSE(c->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(c->dangerous_accept_invalid_certs);
  EXPECT_FALSE(c->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(c->require_signed_version);
  EXPECT_FALSE(c->allow_downgrades);
  // Without a `windows` key the optional stays empty; it does not hold a WindowsConfig with
  // default values.
  EXPECT_FALSE(c->windows);
}

TEST(UpdaterConfig, EveryInstallModeIsRead) {
  const std::pair<const char*, InstallMode> modes[] = {{"basicUi", InstallMode::BasicUi},
                                                       {"quiet", InstallMode::Quiet},
                                                       {"passive", InstallMode::Passive}};
  for (const auto& [name, mode] : modes) {
    // For `quiet` the pieces join to {"pubkey":"K","windows":{"installMode":"quiet"}}.
    auto c = parse_updater_config(std::string(R"({"pubkey":"K","windows":{"installMode":")") +
                                  name + "\"}}");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->windows->install_mode, mode) << name;
    // A `windows` object with one key leaves the other field at its default.
    EXPECT_TRUE(c->windows->installer_args.empty());
  }
}

// The row with a second http endpoint shows that the check goes past the first entry. A flag
// written as false must act like an absent one, and ftp shows that the rule asks for https and
// does not merely forbid http.
TEST(UpdaterConfig, NonHttpsEndpointsNeedTheInsecureFlag) {
  struct Case {
    const char* name;
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {"https only", R"({"pubkey":"K","endpoints":["https://u.test/x"]})", true},
      {"http without flag", R"({"pubkey":"K","endpoints":["http://u.test/x"]})", false},
      {"second endpoint http", R"({"pubkey":"K","endpoints":["https://a.test","http://b.test"]})",
       false},
      {"ftp without flag", R"({"pubkey":"K","endpoints":["ftp://u.test/x"]})", false},
      {"http with flag false",
       R"({"pubkey":"K","endpoints":["http://u.test"],"dangerousInsecureTransportProtocol":false})",
       false},
      {"http with camelCase flag",
       R"({"pubkey":"K","endpoints":["http://u.test"],"dangerousInsecureTransportProtocol":true})",
       true},
      {"http with kebab flag",
       R"({"pubkey":"K","endpoints":["http://u.test"],"dangerous-insecure-transport-protocol":true})",
       true},
  };
  for (const auto& c : cases) {
    auto r = parse_updater_config(c.json);
    if (c.ok) {
      // GoogleTest evaluates the streamed message only when the check fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), kSecureText) << c.name;
    }
  }
}

// Each row holds a single fault, so its result does not depend on the order in which the parser
// reads the fields. The duplicate rows show that the message names the camelCase spelling even
// when the kebab one was repeated, and that two spellings clash even with equal values. The empty
// section fails for its missing key, not as bad JSON. In the last row 99999 is above 65535, the
// highest port number.
TEST(UpdaterConfig, FaultsAreRefusedWithTheirText) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"no pubkey", R"({"endpoints":["https://u.test"]})", "missing field `pubkey`"},
      {"empty section", "", "missing field `pubkey`"},
      {"pubkey twice", R"({"pubkey":"A","pubkey":"B"})", "duplicate field `pubkey`"},
      {"endpoints twice", R"({"pubkey":"A","endpoints":[],"endpoints":[]})",
       "duplicate field `endpoints`"},
      {"both spellings of a key",
       R"({"pubkey":"A","allowDowngrades":true,"allow-downgrades":true})",
       "duplicate field `allowDowngrades`"},
      {"kebab spelling twice",
       R"({"pubkey":"A","require-signed-version":true,"require-signed-version":false})",
       "duplicate field `requireSignedVersion`"},
      {"windows key twice",
       R"({"pubkey":"A","windows":{"installMode":"quiet","install-mode":"quiet"}})",
       "duplicate field `installMode`"},
      {"pubkey not a string", R"({"pubkey":5})", "invalid type: integer `5`, expected a string"},
      {"endpoints not a list", R"({"pubkey":"A","endpoints":"https://u.test"})",
       "invalid type: string \"https://u.test\", expected a sequence"},
      {"endpoint not a string", R"({"pubkey":"A","endpoints":[true]})",
       "invalid type: boolean `true`, expected a string"},
      {"flag not a boolean", R"({"pubkey":"A","allowDowngrades":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"flag null", R"({"pubkey":"A","dangerousAcceptInvalidCerts":null})",
       "invalid type: null, expected a boolean"},
      {"windows not an object", R"({"pubkey":"A","windows":[]})",
       "invalid type: sequence, expected struct WindowsConfig"},
      {"installer args not strings", R"({"pubkey":"A","windows":{"installerArgs":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {"unknown install mode", R"({"pubkey":"A","windows":{"installMode":"silent"}})",
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {"section not an object", R"(["https://u.test"])",
       "invalid type: sequence, expected struct UpdaterConfig"},
      {"relative endpoint", R"({"pubkey":"A","endpoints":["releases/latest.json"]})",
       "relative URL without a base"},
      {"endpoint with a bad host", R"({"pubkey":"A","endpoints":["https://u pdate.test/"]})",
       "invalid domain character"},
      {"endpoint with a bad port", R"({"pubkey":"A","endpoints":["https://u.test:99999/"]})",
       "invalid port number"},
  };
  for (const auto& c : cases) {
    auto r = parse_updater_config(c.json);
    // An accepted section ends the test here, as there would be no error text to compare below.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// The trailing comma makes the text invalid JSON. The expected message is taken from the reader
// itself, so this test checks that the parser passes it on unchanged and does not depend on its
// wording.
TEST(UpdaterConfig, TextThatIsNotJsonGivesTheReadersText) {
  const char* text = R"({"pubkey": "A",})";
  auto expected = json::read(text);
  // Without this check, a reader that accepted the text would leave no error to compare with.
  ASSERT_FALSE(expected);
  auto r = parse_updater_config(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), expected.error());
}

}  // namespace
}  // namespace tovina::update
