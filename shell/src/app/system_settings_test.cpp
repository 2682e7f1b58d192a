/*
 * Checks the rules for the administrator's files at two levels. The table test feeds text straight
 * to parse_system_file; the fixture tests write real files below two temporary folders and pass
 * these to read_system_settings in order of importance, so the machine's own configuration plays
 * no part. Merged values are compared along with the file they came from.
 */
#include "app/system_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/test_support.h"

namespace tovina::app {
namespace {

using testing::TempDir;
using testing::write_bytes;

// A row names only the members it expects; the others default to nullopt, so a member that turns
// up unexpectedly fails the row too. Refused texts cover a wrong type for each member, a repeated
// member, and text that is no JSON object.
TEST(SystemFile, ReadTable) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    std::optional<std::string> server_url = std::nullopt;
    std::optional<bool> locked = std::nullopt;
    std::optional<bool> updates = std::nullopt;
    std::optional<std::string> endpoint = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"empty_object", "{}", true},
      {"every_member",
       R"({"serverUrl":"https://erp.example","serverUrlLocked":true,"updates":false,)"
       R"("updateEndpoint":"https://mirror.example/latest.json"})",
       true, "https://erp.example", true, false, "https://mirror.example/latest.json"},
      {"null_members_are_absent", R"({"serverUrl":null,"updates":null})", true},
      {"unknown_members_ignored", R"({"theme":"dark","updates":true})", true, std::nullopt,
       std::nullopt, true},
      {"lock_as_text", R"({"serverUrlLocked":"yes"})", false},
      {"updates_as_number", R"({"updates":0})", false},
      {"address_as_number", R"({"serverUrl":5})", false},
      {"endpoint_as_list", R"({"updateEndpoint":["https://a"]})", false},
      {"member_twice", R"({"updates":true,"updates":false})", false},
      {"not_an_object", R"(["https://a"])", false},
      {"not_json", "serverUrl=https://a", false},
      {"empty_text", "", false},
  };
  for (const auto& c : cases) {
    auto file = parse_system_file(c.text);
    ASSERT_EQ(file.has_value(), c.readable) << c.name;
    // A refused text has no members to compare; the assertion above has already confirmed that the
    // refusal was expected.
    if (!file) continue;
    EXPECT_EQ(file->server_url, c.server_url) << c.name;
    EXPECT_EQ(file->server_url_locked, c.locked) << c.name;
    EXPECT_EQ(file->updates, c.updates) << c.name;
    EXPECT_EQ(file->update_endpoint, c.endpoint) << c.name;
  }
}

// The paths are built from tmp, so tmp must stay declared before them. Neither folder exists until
// write_bytes creates it, and the order in dirs makes first the more important one.
struct SystemSettingsFixture : ::testing::Test {
  TempDir tmp;
  std::filesystem::path first = tmp.path() / "first";
  std::filesystem::path second = tmp.path() / "second";
  std::vector<std::filesystem::path> dirs{first, second};
  std::filesystem::path file_in(const std::filesystem::path& dir) {
    return dir / "com.tovina.desktop" / "server.json";
  }
};

// Both files give updates, and false from the first wins over true from the second. The address
// and its lock are only in the second and are still taken, the address without its surrounding
// spaces.
TEST_F(SystemSettingsFixture, TheFirstFolderWinsPerMember) {
  write_bytes(file_in(first), R"({"updates":false})");
  write_bytes(file_in(second),
              R"({"serverUrl":" https://erp.example ","updates":true,"serverUrlLocked":true})");
  const auto s = read_system_settings(dirs);
  ASSERT_TRUE(s.updates);
  EXPECT_FALSE(s.updates->value);
  EXPECT_EQ(s.updates->file, file_in(first));
  ASSERT_TRUE(s.server_url);
  EXPECT_EQ(s.server_url->value, "https://erp.example");
  EXPECT_EQ(s.server_url->file, file_in(second));
  EXPECT_TRUE(s.server_url_locked);
  EXPECT_TRUE(s.unreadable.empty());
}

TEST_F(SystemSettingsFixture, ALockHoldsOnlyWithAnAddress) {
  // Two spaces trim to nothing, so there is no address and the lock has nothing to hold.
  write_bytes(file_in(first), R"({"serverUrlLocked":true,"serverUrl":"  "})");
  EXPECT_FALSE(read_system_settings(dirs).server_url_locked);
  write_bytes(file_in(second), R"({"serverUrl":"https://erp.example","serverUrlLocked":false})");
  // The more important folder's lock applies to the address the other one gives.
  EXPECT_TRUE(read_system_settings(dirs).server_url_locked);
}

// The text "off" is no boolean, so the first file is refused as a whole and the second one's
// updates counts.
TEST_F(SystemSettingsFixture, AnUnreadableFileIsPassedOverAndNamed) {
  write_bytes(file_in(first), R"({"updates":"off"})");
  write_bytes(file_in(second), R"({"updates":false})");
  const auto s = read_system_settings(dirs);
  EXPECT_EQ(s.unreadable, std::vector<std::filesystem::path>{file_in(first)});
  ASSERT_TRUE(s.updates);
  EXPECT_EQ(s.updates->file, file_in(second));
}

// Folders that do not exist are no fault: they are not listed as unreadable.
TEST_F(SystemSettingsFixture, NoFilesNoSettings) {
  const auto s = read_system_settings(dirs);
  EXPECT_FALSE(s.server_url || s.updates || s.update_endpoint || s.server_url_locked);
  EXPECT_TRUE(s.unreadable.empty());
}

}  // namespace
}  // namespace tovina::app
