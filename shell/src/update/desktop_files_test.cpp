/*
 * Builds a scratch home with a bundle and older installed copies, runs refresh_desktop_files on it
 * and reads the copies back. The old and new texts differ in every file, so the content shows
 * which side a copy came from.
 */
#include "update/desktop_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/http/testing/test_server.h"

namespace tovina::update {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the data can be read back
  // at once.
  std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string entry(const std::string& exec, const std::string& name) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nIcon=x\n";
}

// A per-user install in <home>/.local: the bundle carries the new version's files, the
// install's copies are the old version's.
class DesktopFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = scratch.path() / "home";
    prefix = home / ".local";
    bundle = prefix / "lib" / "tovina-desktop";
    for (std::string_view rel : kDesktopFiles) {
      const bool launcher = rel.ends_with(".desktop");
      write(bundle / rel, launcher ? entry("tovina-desktop", "New") : "new " + std::string(rel));
      write(prefix / rel, launcher ? entry(kExec, "Old") : "old " + std::string(rel));
    }
  }
  // Quotes and an apostrophe show that the Exec line is carried over character for character.
  const std::string kExec = "\"/home/o'neil/.local/bin/tovina-desktop\"";
  tovina::testing::ScratchDir scratch;
  fs::path home, prefix, bundle;
};

TEST_F(DesktopFilesTest, InstallsCopiesFollowTheBundleAndKeepTheirExecLine) {
  EXPECT_EQ(refresh_desktop_files(bundle, home), 5);
  for (std::string_view rel : kDesktopFiles) {
    if (rel.ends_with(".desktop")) {
      EXPECT_EQ(read(prefix / rel), entry(kExec, "New"));
    } else {
      EXPECT_EQ(read(prefix / rel), "new " + std::string(rel));
    }
  }
  EXPECT_EQ(refresh_desktop_files(bundle, home), 0) << "the second start rewrites nothing";
  // Nothing but the copies themselves in their folders.
  for (const auto& e : fs::recursive_directory_iterator(prefix / "share")) {
    EXPECT_EQ(e.path().filename().string().front() == '.', false) << e.path();
  }
}

TEST_F(DesktopFilesTest, OnlyTheUsersOwnCopiesBelowTheHomeFolderAreTouched) {
  const fs::path icon = prefix / kDesktopFiles[2];
  const fs::path linked = prefix / kDesktopFiles[3];
  const fs::path missing = prefix / kDesktopFiles[4];
  fs::remove(linked);
  // The link's target is a regular file of the same user, so only a check that does not follow
  // links leaves it alone.
  fs::create_symlink(bundle / kDesktopFiles[0], linked);
  fs::remove(missing);
  // Only root can give a file away; for other users the icon stays their own and is rewritten.
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(icon.c_str(), 65534, 65534), 0);
  }

  const std::string metainfo_before = read(prefix / kDesktopFiles[1]);
  // The folder does not exist yet, so resolving it fails; the call after its creation reaches the
  // comparison of prefix and home.
  EXPECT_EQ(refresh_desktop_files(bundle, scratch.path() / "elsewhere"), 0);
  fs::create_directories(scratch.path() / "elsewhere");
  EXPECT_EQ(refresh_desktop_files(bundle, scratch.path() / "elsewhere"), 0)
      << "an install outside the home folder is not a per-user one";
  EXPECT_EQ(read(prefix / kDesktopFiles[1]), metainfo_before);

  // Of five files the link and the missing one drop out, which leaves 3; as root the icon given
  // away drops out too, which leaves 2.
  EXPECT_EQ(refresh_desktop_files(bundle, home), ::geteuid() == 0 ? 2 : 3);
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_FALSE(fs::exists(missing)) << "a copy the install did not make is not made";
  if (::geteuid() == 0) {
    EXPECT_EQ(read(icon), "old " + std::string(kDesktopFiles[2]));
  }
}

}  // namespace
}  // namespace tovina::update
