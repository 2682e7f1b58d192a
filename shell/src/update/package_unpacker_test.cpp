/*
 * Feeds packages that must be refused to `install` as a whole, not to the unpacker alone, so each
 * row checks the refusal text and also that the bundle and the folders around it end up unchanged.
 * A row holds a function that builds its package, because some entries name a folder that exists
 * only once the test has made its scene. The scene is described before the package is installed
 * and again after the error has been checked.
 */
#include "update/package_unpacker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <string>
#include <vector>

#include "update/installer.h"
#include "update/testing/file_tree.h"
#include "update/testing/install_scene.h"
#include "update/testing/package_builder.h"

namespace tovina::update {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using update::testing::build_package;
using update::testing::describe_tree;
using update::testing::file;
using update::testing::folder;
using update::testing::InstallScene;
using update::testing::list_folder;
using update::testing::PackageEntry;
using update::testing::ScratchFolder;
using update::testing::symlink;

// Sets only path and kind; the other fields keep their defaults, as the entry has to be refused
// for its kind alone.
PackageEntry special(std::string path, mode_t type) {
  PackageEntry e;
  e.path = std::move(path);
  e.type = type;
  return e;
}

// The type keeps its default; a filled `hard_link` is what sets the entry apart.
PackageEntry hard_link(std::string path, std::string to) {
  PackageEntry e;
  e.path = std::move(path);
  e.hard_link = std::move(to);
  return e;
}

struct HostileCase {
  std::string name;
  // The package, given the scene's folder no package may write to.
  std::function<std::vector<std::uint8_t>(const fs::path& outside)> package;
  // Each part must occur somewhere in the text, in no fixed order. A row can so leave out the
  // scratch folder's path, which it cannot know.
  std::vector<std::string> expected;  // parts of the failure text
};
// GoogleTest names a row by its name where it prints GetParam().
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

// Turns a function that lists entries into one that gives package bytes. The folder arrives as a
// string, so a row can join it into an entry's path. `make` is copied because the result outlives
// this call.
std::function<std::vector<std::uint8_t>(const fs::path&)> entries(
    std::function<std::vector<PackageEntry>(const std::string& outside)> make) {
  return [make](const fs::path& outside) { return build_package(make(outside.string())); };
}

// The first half keeps the gzip header, so the data is still recognised as gzip and the fault
// shows only when the stream ends early. The argument is a copy, so the caller's bytes stay whole.
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> package) {
  package.resize(package.size() / 2);
  return package;
}

class HostilePackageTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePackageTest, IsRefusedAndChangesNothing) {
  ScratchFolder scratch;
  InstallScene scene(scratch.path());
  // Taken once the scene is complete and before the package is used. The root also covers
  // `outside`, so a write that escaped the bundle would show.
  std::string before = describe_tree(scene.root);

  auto result = install(GetParam().package(scene.outside), scene.bundle,
                        update::testing::kPackageVersion, scene.options());

  ASSERT_FALSE(result);
  for (const std::string& part : GetParam().expected) {
    EXPECT_THAT(result.error(), HasSubstr(part));
  }
  // The bundle byte for byte, no work folder, nothing outside: the whole scene as it was.
  EXPECT_EQ(describe_tree(scene.root), before);
  EXPECT_EQ(list_folder(scene.temp), "");
}

const std::string kRefusedEntry = "Refused update package entry ";

INSTANTIATE_TEST_SUITE_P(
    Packages, HostilePackageTest,
    ::testing::Values(
        HostileCase{"AbsolutePath",
                    entries([](const std::string& out) {
                      // `out` begins with a slash, so this path is absolute as it stands. The good
                      // entry ahead of it means that something may already be unpacked when the
                      // refusal comes.
                      return std::vector{file("bundle/a", "a"), file(out + "/absolute", "x")};
                    }),
                    {kRefusedEntry, "/outside/absolute\"", "absolute path"}},
        HostileCase{"AbsoluteAfterTheTopFolder",
                    entries([](const std::string& out) {
                      // Gives `bundle/` followed by a second slash: once the top component is
                      // dropped, what is left can start at the root again.
                      return std::vector{file("bundle/" + out + "/absolute", "x")};
                    }),
                    {kRefusedEntry, "/outside/absolute\"", "absolute path"}},
        HostileCase{"ParentFolderComponent", entries([](const std::string&) {
                      return std::vector{file("bundle/a", "a"),
                                         file("bundle/../../outside/climbed", "x")};
                    }),
                    {kRefusedEntry, "\"bundle/../../outside/climbed\"", ".."}},
        HostileCase{"SymlinkThenAFileThroughIt",
                    entries([](const std::string& out) {
                      // The link itself is accepted although it points outside; the refusal comes
                      // with the entry that would be written through it.
                      return std::vector{symlink("bundle/lib", out),
                                         file("bundle/lib/through", "x")};
                    }),
                    {kRefusedEntry, "\"bundle/lib/through\"", "symbolic link \"lib\""}},
        HostileCase{"SymlinkThenAFolderThroughIt",
                    entries([](const std::string& out) {
                      // Because of the `.`, comparing the start of the remaining path with `lib`
                      // would find no match, so the check has to look at components. The text
                      // still quotes the package's own spelling.
                      return std::vector{symlink("bundle/lib", out), folder("bundle/./lib/sub/")};
                    }),
                    {kRefusedEntry, "\"bundle/./lib/sub/\"", "symbolic link \"lib\""}},
        HostileCase{"SymlinkReplacingTheTopFolder",
                    entries([](const std::string& out) {
                      // If this link were made in place of the top folder, `bundle/a` would land
                      // in `outside`.
                      return std::vector{symlink("bundle", out), file("bundle/a", "a")};
                    }),
                    {kRefusedEntry, "\"bundle\"", "no path inside the top folder"}},
        HostileCase{"HardLink", entries([](const std::string&) {
                      // The target is a good entry of the same package, so hard links are refused
                      // as a kind, wherever they point.
                      return std::vector{file("bundle/a", "a"), hard_link("bundle/b", "bundle/a")};
                    }),
                    {kRefusedEntry, "\"bundle/b\"", "hard link"}},
        HostileCase{"HardLinkToAFileOutside",
                    entries([](const std::string&) {
                      return std::vector{hard_link("bundle/passwd", "/etc/passwd")};
                    }),
                    {kRefusedEntry, "\"bundle/passwd\"", "hard link"}},
        HostileCase{"CharacterDevice", entries([](const std::string&) {
                      return std::vector{special("bundle/null", S_IFCHR)};
                    }),
                    {kRefusedEntry, "\"bundle/null\"", "character device"}},
        HostileCase{"BlockDevice", entries([](const std::string&) {
                      return std::vector{special("bundle/disk", S_IFBLK)};
                    }),
                    {kRefusedEntry, "\"bundle/disk\"", "block device"}},
        HostileCase{"Fifo", entries([](const std::string&) {
                      return std::vector{file("bundle/a", "a"), special("bundle/pipe", S_IFIFO)};
                    }),
                    {kRefusedEntry, "\"bundle/pipe\"", "FIFO"}},
        HostileCase{"FileWithNoPathInsideTheTopFolder", entries([](const std::string&) {
                      // A name without a slash is all top component, so dropping that leaves no
                      // path to write to.
                      return std::vector{file("bundle/a", "a"), file("README", "x")};
                    }),
                    {kRefusedEntry, "\"README\"", "no path inside the top folder"}},
        HostileCase{"FolderWhereAFileWas", entries([](const std::string&) {
                      return std::vector{file("bundle/tovina-desktop", "x"),
                                         folder("bundle/tovina-desktop/")};
                    }),
                    {kRefusedEntry, "\"bundle/tovina-desktop/\"", "a folder where an earlier entry made a file"}},
        HostileCase{"FileWhereAFolderWas", entries([](const std::string&) {
                      return std::vector{folder("bundle/lib/"), file("bundle/lib/a", "a"),
                                         file("bundle/lib", "x")};
                    }),
                    {kRefusedEntry, "\"bundle/lib\"", "a file where an earlier entry made a folder"}},
        HostileCase{"FileWhereAnImplicitFolderWas", entries([](const std::string&) {
                      // `lib` is never listed and exists only because `lib/a` needed it, yet it
                      // counts as a folder that a later entry may not replace.
                      return std::vector{file("bundle/lib/a", "a"), symlink("bundle/lib", "/")};
                    }),
                    {kRefusedEntry, "\"bundle/lib\"", "a symbolic link where an earlier entry made a folder"}},
        HostileCase{"EntryInsideAFile", entries([](const std::string&) {
                      return std::vector{file("bundle/a", "a"), file("bundle/a/b", "b")};
                    }),
                    {kRefusedEntry, "\"bundle/a/b\"", "inside \"a\""}},
        HostileCase{"NoEntries", entries([](const std::string&) { return std::vector<PackageEntry>{}; }),
                    {"The update package holds no files"}},
        HostileCase{"OnlyTheTopFolder",
                    entries([](const std::string&) { return std::vector{folder("bundle/")}; }),
                    {"The update package holds no files"}},
        HostileCase{"EmptyBytes", [](const fs::path&) { return std::vector<std::uint8_t>{}; },
                    {"Unrecognized archive format"}},
        HostileCase{"NotAnArchive",
                    [](const fs::path&) {
                      // Neither gzip nor tar, so it fails while the format is being recognised,
                      // before there is an entry to name.
                      std::string text = "this is not an update package at all\n";
                      return std::vector<std::uint8_t>(text.begin(), text.end());
                    },
                    {"Unrecognized archive format"}},
        HostileCase{"TruncatedGzip",
                    [](const fs::path&) {
                      std::string big(400'000, '\0');
                      // The product is taken first, then shifted, and the cast keeps the low eight
                      // bits: for i = 1, 7919 >> 3 is 989, stored as the byte 221. The product
                      // passes three thousand million, so `i` must stay wider than a 32-bit int.
                      for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 >> 3);
                      return truncated(build_package({file("bundle/a", "a"), file("bundle/big", big)}));
                    },
                    {"truncated gzip input"}}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovina::update
