/*
 * Checks the relaunch plan in two ways. A table of paths runs against a recording reader, which
 * shows both the steps chosen and whether Info.plist was asked for at all. A second test uses the
 * real reader on a small bundle written to disk.
 */
#include "update/relaunch_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "update/bundle_info.h"

namespace tovina::update {
namespace {

namespace fs = std::filesystem;
using Kind = RelaunchStep::Kind;

// An argument with a space and an empty one would be split or lost if the plan ever joined
// arguments into one string.
const std::vector<std::string> kArgs = {"--first", "two words", ""};

std::vector<std::string> with_args(std::vector<std::string> argv) {
  argv.insert(argv.end(), kArgs.begin(), kArgs.end());
  return argv;
}

// plist_executable is what the fake reader answers; plists_read lists the paths it must have been
// asked for, in order.
struct PlanCase {
  const char* name;
  fs::path executable;
  std::optional<std::string> plist_executable;
  std::vector<RelaunchStep> steps;
  std::vector<fs::path> plists_read;
};

TEST(RelaunchPlan, PicksTheLauncherTheBundleExecutableOrTheRunningExecutable) {
  const fs::path app = "/Applications/Tovina Desktop.app";
  // The first step of both bundle rows. The shell's arguments must follow --args, or open would
  // take them as its own.
  const RelaunchStep open{Kind::system_launcher,
                          with_args({"/usr/bin/open", "-n", "-g", app.string(), "--args"})};
  // Rows outside a bundle still offer the name "unused" and expect no reads, so a plan that
  // consulted the plist by mistake would fail on both counts.
  const std::vector<PlanCase> cases = {
      {"bundle_with_executable_name",
       app / "Contents/MacOS/tovina",
       "Tovina Desktop",
       {open,
        {Kind::bundle_executable, with_args({(app / "Contents/MacOS/Tovina Desktop").string()})}},
       {app / "Contents/Info.plist"}},
      {"bundle_without_executable_name",
       app / "Contents/MacOS/tovina",
       std::nullopt,
       {open, {Kind::own_executable, with_args({(app / "Contents/MacOS/tovina").string()})}},
       {app / "Contents/Info.plist"}},
      {"linux_bundle_folder",
       "/opt/tovina-desktop/tovina-desktop",
       "unused",
       {{Kind::own_executable, with_args({"/opt/tovina-desktop/tovina-desktop"})}},
       {}},
      {"macos_folder_not_in_contents",
       "/opt/MacOS/tovina",
       "unused",
       {{Kind::own_executable, with_args({"/opt/MacOS/tovina"})}},
       {}},
      {"contents_without_a_parent",
       "Contents/MacOS/tovina",
       "unused",
       {{Kind::own_executable, with_args({"Contents/MacOS/tovina"})}},
       {}},
      {"names_compared_exactly",
       "/A.app/contents/macos/tovina",
       "unused",
       {{Kind::own_executable, with_args({"/A.app/contents/macos/tovina"})}},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> read;
    // The list of reads is declared inside the loop, so each row starts with an empty one.
    const auto steps = relaunch_steps(c.executable, kArgs, [&](const fs::path& p) {
      read.push_back(p);
      return c.plist_executable;
    });
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_EQ(read, c.plists_read) << c.name;
  }
}

// The product's reader on a real bundle layout.
TEST(RelaunchPlan, ReadsTheBundlesInfoPlistWithTheProductReader) {
  char tmpl[] = "/tmp/tovina-relaunch-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path app = fs::path(tmpl) / "Tovina.app";
  fs::create_directories(app / "Contents/MacOS");
  std::ofstream(app / "Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleExecutable</key><string>Tovina</string></dict></plist>\n";
  // No file named old-name is created: the plan splits the path without looking at the disk. The
  // name differs from the plist's, so the result shows which of the two was used.
  const auto steps = relaunch_steps(app / "Contents/MacOS/old-name", {}, read_bundle_executable);
  // Stops the test before steps[1] is read from a shorter list.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1],
            (RelaunchStep{Kind::bundle_executable, {(app / "Contents/MacOS/Tovina").string()}}));
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace tovina::update
