// Work base and file-system faults on real mounts. Each test runs again in a child process
// inside a private mount namespace (unshare), where it mounts what it needs; the machine's
// mounts are never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <string>

#include "common/testing/subprocess.h"
#include "update/installer.h"
#include "update/testing/file_tree.h"
#include "update/testing/install_scene.h"
#include "update/testing/package_builder.h"

namespace tovina::update {
namespace {
namespace fs = std::filesystem;
using update::testing::build_package;
using update::testing::describe_tree;
using update::testing::file;
using update::testing::folder;
using update::testing::InstallScene;
using update::testing::list_folder;
using update::testing::ScratchFolder;

// Set for the child alone: its presence tells SetUp() which of the two processes it is in, and its
// value is the scratch folder.
constexpr const char* kRootVariable = "TOVINA_INSTALLER_NAMESPACE_ROOT";

// Runs each test in two processes under one name. The parent's SetUp() starts this program again
// under unshare, filtered to the current test, and judges its exit code and output; its own body
// then returns at once because inside_ is still false. The child's SetUp() only records the
// folder, and the body does its work there. scratch_ is filled in the parent alone, so it outlives
// the child.
class InstallerMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* root = std::getenv(kRootVariable)) {
      inside_ = true;
      root_ = root;
      return;
    }
    // Tries the same unshare call with a command that does nothing, so a machine that forbids it
    // skips the test instead of failing it.
    auto probe = tovina::testing::run({"unshare", "--mount", "--propagation", "private", "true"});
    if (!probe || probe->exit_code() != 0) {
      GTEST_SKIP() << "no private mount namespace: " << (probe ? probe->err : probe.error());
    }
    scratch_.emplace();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto child = tovina::testing::run(
        {"unshare", "--mount", "--propagation", "private", "env",
         std::string(kRootVariable) + "=" + scratch_->path().string(),
         fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=" + std::string(info->test_suite_name()) + "." + info->name()});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->exit_code(), 0) << child->out << child->err;
    // Exit code 0 would also fit a filter that matched nothing or a skipped test; this text shows
    // that one test ran and passed.
    EXPECT_NE(child->out.find("[  PASSED  ] 1 test"), std::string::npos) << child->out;
  }

  // A fresh file system (tmpfs) at `root/name`.
  fs::path mount_tmpfs(const std::string& name, const std::string& size = "16m") {
    fs::path at = root_ / name;
    fs::create_directories(at);
    // EXPECT, since ASSERT needs a function returning void; after a failed mount the test is
    // marked as failed but its body goes on.
    EXPECT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0)
        << os_error_text(errno);
    return at;
  }

  // Wraps the real exchange to remember where the new bundle came from.
  InstallOptions recording(InstallOptions options) {
    options.fs.exchange = [this](const fs::path& from, const fs::path& to) {
      // The source is the unpacked work folder, so its parent is the work base that was chosen.
      exchanged_from_ = from;
      return exchange_paths(from, to);
    };
    return options;
  }

  std::vector<std::uint8_t> package() {
    return build_package({folder("bundle/"), file("bundle/tovina-desktop", "new", 0755)});
  }

  bool inside_ = false;
  fs::path root_;
  std::optional<ScratchFolder> scratch_;
  fs::path exchanged_from_;
};

TEST_F(InstallerMountTest, TempOnAnotherFileSystemMakesTheParentTheWorkBase) {
  if (!inside_) return;
  InstallScene scene(mount_tmpfs("bundle-fs"));
  InstallOptions options = scene.options();
  options.temp_dir = mount_tmpfs("temp-fs");

  auto result = install(package(), scene.bundle, recording(options));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(exchanged_from_.parent_path(), scene.parent);
  EXPECT_EQ(list_folder(scene.bundle), "tovina-desktop\n");
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
  EXPECT_EQ(list_folder(*options.temp_dir), "");
}

TEST_F(InstallerMountTest, TempBindMountedFromTheBundlesFileSystemMakesTheParentTheWorkBase) {
  if (!inside_) return;
  fs::path bundle_fs = mount_tmpfs("bundle-fs");
  InstallScene scene(bundle_fs);
  fs::path temp = root_ / "bound-temp";
  fs::create_directories(temp);
  // Shows the scene's temp folder at a second place, which the kernel treats as a separate mount
  // of the same file system.
  ASSERT_EQ(::mount(scene.temp.c_str(), temp.c_str(), nullptr, MS_BIND, nullptr), 0)
      << os_error_text(errno);
  // The trap: one device id, yet no rename across the two mounts.
  struct stat a, b;
  ASSERT_EQ(::stat(temp.c_str(), &a), 0);
  ASSERT_EQ(::stat(scene.parent.c_str(), &b), 0);
  ASSERT_EQ(a.st_dev, b.st_dev);
  fs::create_directory(temp / "probe");
  ASSERT_NE(::rename((temp / "probe").c_str(), (scene.parent / "probe").c_str()), 0);
  ASSERT_EQ(errno, EXDEV);
  fs::remove(temp / "probe");

  InstallOptions options = scene.options();
  options.temp_dir = temp;
  auto result = install(package(), scene.bundle, recording(options));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(exchanged_from_.parent_path(), scene.parent);
  EXPECT_EQ(list_folder(scene.bundle), "tovina-desktop\n");
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
  EXPECT_EQ(list_folder(temp), "");
}

TEST_F(InstallerMountTest, BothCandidatesOnOtherFileSystemsChangesNothing) {
  if (!inside_) return;
  fs::path apps = mount_tmpfs("apps-fs");
  // The bundle is itself a mount point, so its parent lies on another file system, just as temp
  // does. It has to be mounted after apps-fs, which would otherwise hide it.
  fs::path bundle = mount_tmpfs("apps-fs/Tovina.app");
  InstallScene::write_old_bundle(bundle);
  fs::path temp = mount_tmpfs("temp-fs");
  std::string before = describe_tree(root_);

  InstallOptions options;
  options.temp_dir = temp;
  auto result = install(package(), bundle, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNotSameMountText);
  EXPECT_EQ(describe_tree(root_), before);
  EXPECT_EQ(list_folder(apps), "Tovina.app\n");
}

TEST_F(InstallerMountTest, FileSystemFillingUpDuringUnpackingLeavesTheBundle) {
  if (!inside_) return;
  // The 1 MiB limit takes effect because temp lies on another file system, which makes the
  // bundle's parent the work base: unpacking fills this small one, not the 16 MiB one.
  InstallScene scene(mount_tmpfs("bundle-fs", "1m"));
  InstallOptions options = scene.options();
  options.temp_dir = mount_tmpfs("temp-fs");
  std::string before = describe_tree(scene.root);

  // 2 << 20 is 2,097,152 bytes, twice the limit. The fixed seed gives the same bytes on each run.
  std::string big(2 << 20, '\0');
  std::mt19937 gen(7);
  for (char& c : big) c = static_cast<char>(gen());
  auto result = install(build_package({file("bundle/a", "a"), file("bundle/big", big)}),
                        scene.bundle, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), os_error_text(ENOSPC));
  // The entry a comes before big in the package, so unpacking has begun when space runs out, and
  // its remains must be gone here.
  EXPECT_EQ(describe_tree(scene.root), before);
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
}

}  // namespace
}  // namespace tovina::update
