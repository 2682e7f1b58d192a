/*
 * Runs the private-file helpers on real entries in a temporary folder and compares the mode bits
 * left behind. The fixture sets the umask to 0 for each test and restores it afterwards, so a
 * missing restriction in the helpers would show. The mask that make_new_files_private remembers is
 * process-wide and is not reset by the fixture, which matters to the last test.
 */
#include "browser/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tovina::webview {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symlink would report its own mode and not its target's. The mask drops the file
// type but keeps the setuid, setgid and sticky bits.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/tovina-private-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    old_umask = ::umask(0);  // the widest umask: every mode below is the code's own
  }
  void TearDown() override {
    ::umask(old_umask);
    fs::remove_all(root);
  }
  fs::path root;
  mode_t old_umask = 0;
};

TEST_F(PrivateFiles, FoldersAreMadeAndTightenedToOwnerOnly) {
  const fs::path deep = root / "data" / "com.tovina.desktop";
  ASSERT_TRUE(ensure_private_folder(deep).has_value());
  EXPECT_EQ(mode_of(root / "data"), 0700u);  // a missing parent too
  EXPECT_EQ(mode_of(deep), 0700u);
  ASSERT_EQ(::chmod(deep.c_str(), 0755), 0);
  ASSERT_TRUE(ensure_private_folder(deep).has_value());
  EXPECT_EQ(mode_of(deep), 0700u);
  // The deep folder exists by now, so its mkdir ends with EEXIST at once and the parent is never
  // visited.
  ASSERT_EQ(::chmod((root / "data").c_str(), 0755), 0);
  ASSERT_TRUE(ensure_private_folder(deep).has_value());
  EXPECT_EQ(mode_of(root / "data"), 0755u) << "an existing parent is not ours to change";
}

TEST_F(PrivateFiles, AFolderThatIsNoFolderOfOursFails) {
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(ensure_private_folder(root / "file").has_value());
  fs::create_directory(root / "target");
  fs::create_symlink(root / "target", root / "link");
  // The target is a real folder of this user; the call must fail because the link itself is
  // examined.
  auto linked = ensure_private_folder(root / "link");
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().find("is not a folder"), std::string::npos) << linked.error();
}

TEST_F(PrivateFiles, FilesAreMadeEmptyOrTightenedButNeverTruncatedOrFollowed) {
  const fs::path made = root / "cookies.sqlite";
  ASSERT_TRUE(ensure_private_file(made).has_value());
  EXPECT_EQ(mode_of(made), 0600u);
  EXPECT_EQ(fs::file_size(made), 0u);

  const fs::path kept = root / "kept.sqlite";
  std::ofstream(kept) << "SQLite format 3";
  ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
  ASSERT_TRUE(ensure_private_file(kept).has_value());
  EXPECT_EQ(mode_of(kept), 0600u);
  // The 15 bytes written above are still there, so opening did not truncate.
  EXPECT_EQ(fs::file_size(kept), 15u);

  const fs::path elsewhere = root / "elsewhere";
  std::ofstream(elsewhere) << "x";
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
  fs::create_symlink(elsewhere, root / "link.sqlite");
  // The open fails at the link, before any chmod, so the target keeps 0644.
  EXPECT_FALSE(ensure_private_file(root / "link.sqlite").has_value());
  EXPECT_EQ(mode_of(elsewhere), 0644u);
}

TEST_F(PrivateFiles, TightenTreeNarrowsEverythingBelowAndLeavesSymlinkTargets) {
  fs::create_directories(root / "storage" / "v1");
  std::ofstream(root / "storage" / "v1" / "salt") << "x";
  std::ofstream(root / "index") << "x";
  // A sibling of the root, not a child: the walk can reach it only through the link, and TearDown
  // does not remove it.
  const fs::path outside = root.string() + "-outside";
  std::ofstream(outside) << "x";
  ::chmod(outside.c_str(), 0644);
  fs::create_symlink(outside, root / "storage" / "link");
  ::chmod((root / "storage").c_str(), 0755);
  ::chmod((root / "storage" / "v1").c_str(), 0775);
  ::chmod((root / "storage" / "v1" / "salt").c_str(), 0666);
  ::chmod((root / "index").c_str(), 0755);
  ::chmod(root.c_str(), 0700);
  // The four are storage (0755), v1 (0775), salt (0666) and index (0755). The root already has
  // 0700 and the link is skipped, so neither counts.
  EXPECT_EQ(tighten_tree(root), 4);
  EXPECT_EQ(mode_of(root / "storage"), 0700u);
  EXPECT_EQ(mode_of(root / "storage" / "v1"), 0700u);
  EXPECT_EQ(mode_of(root / "storage" / "v1" / "salt"), 0600u);
  EXPECT_EQ(mode_of(root / "index"), 0600u);
  EXPECT_EQ(mode_of(outside), 0644u);
  // Nothing is too wide any more, so a second walk changes nothing.
  EXPECT_EQ(tighten_tree(root), 0);
  fs::remove(outside);
}

TEST_F(PrivateFiles, TreesAreWalkedOnlyUntilTheMarkerExists) {
  const fs::path marker = root / ".walked";
  std::ofstream(root / "a") << "x";
  ::chmod((root / "a").c_str(), 0644);
  EXPECT_TRUE(tighten_trees_once(marker, {root}));
  EXPECT_EQ(mode_of(root / "a"), 0600u);
  EXPECT_EQ(mode_of(marker), 0600u);
  ::chmod((root / "a").c_str(), 0644);
  EXPECT_FALSE(tighten_trees_once(marker, {root}));
  // The file was widened again after the first walk; that it stays 0644 shows that the marker
  // stopped the second.
  EXPECT_EQ(mode_of(root / "a"), 0644u);
}

// The first make_new_files_private call in the process must happen here, under 022: only the first
// mask is kept, and the expected 0644 is 0666 without 022.
TEST_F(PrivateFiles, NewFilesArePrivateAndTheUsersFilesKeepTheUsersMask) {
  ::umask(022);
  make_new_files_private();
  // Reads the mask by setting the value it should already have, so 077 stays in force.
  const mode_t now = ::umask(077);
  EXPECT_EQ(now, 077u);
  EXPECT_EQ(user_file_mode(), 0644u);
  make_new_files_private();  // a second call keeps the mask the process started with
  EXPECT_EQ(user_file_mode(), 0644u);
}

}  // namespace
}  // namespace tovina::webview
