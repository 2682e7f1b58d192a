// Installs on real mounts and as another user. Each test runs again in a child process of
// this test program: inside a private mount namespace (unshare), where it mounts what it
// needs without touching the machine's mounts, or as an unprivileged user (setpriv).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "common/testing/shared_copies.h"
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
using update::testing::kPackageVersion;
using update::testing::list_folder;
using update::testing::ScratchFolder;

std::vector<std::uint8_t> package_for_test() {
  return build_package({folder("bundle/"), update::testing::program("bundle")});
}

constexpr const char* kRootVariable = "TOVINA_INSTALLER_CHILD_ROOT";

// Runs the current test again in a child, started through `wrapper` with the scratch folder
// named in the environment; `inside_` tells the body where it runs. The parent's scratch
// folder outlives the child, whose mounts vanish with its namespace.
class IsolatedChildTest : public ::testing::Test {
 protected:
  void run_in_child(const std::vector<std::string>& wrapper, const std::string& reason) {
    if (const char* root = std::getenv(kRootVariable)) {
      inside_ = true;
      root_ = root;
      return;
    }
    std::vector<std::string> probe = wrapper;
    probe.push_back("true");
    auto probed = tovina::testing::run(probe);
    if (!probed || probed->exit_code() != 0) {
      GTEST_SKIP() << reason << ": " << (probed ? probed->err : probed.error());
    }
    scratch_.emplace();
    root_ = scratch_->path();
    program_ = fs::read_symlink("/proc/self/exe");
    prepare();
    if (HasFatalFailure()) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(),
                {"env", std::string(kRootVariable) + "=" + root_.string(), program_.string(),
                 "--gtest_filter=" + std::string(info->test_suite_name()) + "." + info->name()});
    auto child = tovina::testing::run(argv);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->exit_code(), 0) << child->out << child->err;
    EXPECT_NE(child->out.find("[  PASSED  ] 1 test"), std::string::npos) << child->out;
  }

  // Runs in the parent, before the child starts; may set the program the child runs.
  virtual void prepare() {}

  bool inside_ = false;
  fs::path root_;
  fs::path program_;  // this test program, run again in the child
  std::optional<ScratchFolder> scratch_;
};

class InstallerMountTest : public IsolatedChildTest {
 protected:
  void SetUp() override {
    run_in_child({"unshare", "--mount", "--propagation", "private"}, "no private mount namespace");
  }

  // A fresh file system (tmpfs) at `root/name`.
  fs::path mount_tmpfs(const std::string& name, const std::string& size = "16m") {
    fs::path at = root_ / name;
    fs::create_directories(at);
    EXPECT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0)
        << os_error_text(errno);
    return at;
  }

  // Wraps the real exchange to remember where the new bundle came from.
  InstallOptions recording(InstallOptions options) {
    options.fs.exchange = [this](const fs::path& from, const fs::path& to) {
      exchanged_from_ = from;
      return exchange_paths(from, to);
    };
    return options;
  }

  fs::path exchanged_from_;
};

TEST_F(InstallerMountTest, TempOnAnotherFileSystemMakesTheParentTheWorkBase) {
  if (!inside_) return;
  InstallScene scene(mount_tmpfs("bundle-fs"));
  InstallOptions options = scene.options();
  options.temp_dir = mount_tmpfs("temp-fs");

  auto result = install(package_for_test(), scene.bundle, kPackageVersion, recording(options));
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
  auto result = install(package_for_test(), scene.bundle, kPackageVersion, recording(options));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(exchanged_from_.parent_path(), scene.parent);
  EXPECT_EQ(list_folder(scene.bundle), "tovina-desktop\n");
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
  EXPECT_EQ(list_folder(temp), "");
}

TEST_F(InstallerMountTest, BothCandidatesOnOtherFileSystemsChangesNothing) {
  if (!inside_) return;
  fs::path apps = mount_tmpfs("apps-fs");
  fs::path bundle = mount_tmpfs("apps-fs/Tovina.app");
  InstallScene::write_old_bundle(bundle);
  fs::path temp = mount_tmpfs("temp-fs");
  std::string before = describe_tree(root_);

  InstallOptions options;
  options.temp_dir = temp;
  auto result = install(package_for_test(), bundle, kPackageVersion, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNotSameMountText);
  EXPECT_EQ(describe_tree(root_), before);
  EXPECT_EQ(list_folder(apps), "Tovina.app\n");
}

TEST_F(InstallerMountTest, FileSystemFillingUpDuringUnpackingLeavesTheBundle) {
  if (!inside_) return;
  InstallScene scene(mount_tmpfs("bundle-fs", "1m"));
  InstallOptions options = scene.options();
  options.temp_dir = mount_tmpfs("temp-fs");
  std::string before = describe_tree(scene.root);

  std::string big(2 << 20, '\0');
  std::mt19937 gen(7);
  for (char& c : big) c = static_cast<char>(gen());
  auto result = install(build_package({file("bundle/a", "a"), file("bundle/big", big)}),
                        scene.bundle, kPackageVersion, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), os_error_text(ENOSPC));
  EXPECT_EQ(describe_tree(scene.root), before);
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
}

// A power cut right after the install: the ext4 image is copied while it is still mounted,
// so the copy holds only what the file system had handed to its block device, as the disk
// would after the power went. The journal commits every second (commit=1): after a few
// seconds the moves are in it, while page-cache data that nobody flushed is written back only
// after 30 s. The unflushed control (sync before the copy) shows that the case can hold.
struct PowerCutCase {
  std::string name;
  Flush flush;
  bool sync_before_copy;
};

class InstallerPowerCutTest : public InstallerMountTest,
                              public ::testing::WithParamInterface<PowerCutCase> {
 protected:
  static bool run_ok(const std::vector<std::string>& argv, std::string* out = nullptr) {
    auto done = tovina::testing::run(argv);
    EXPECT_TRUE(done) << done.error();
    if (!done) return false;
    if (out) *out = done->out;
    EXPECT_LE(done->exit_code(), argv[0].ends_with("e2fsck") ? 1 : 0) << argv[0] << done->err;
    return done->exit_code() <= (argv[0].ends_with("e2fsck") ? 1 : 0);
  }

  // Path relative to `root` -> content, of every regular file below it.
  static std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      out[fs::relative(e.path(), root).string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return out;
  }
};

TEST_P(InstallerPowerCutTest, CopyOfTheDiskRightAfterTheInstallHoldsTheWholeNewBundle) {
  if (!inside_) return;
  for (const char* tool : {"/usr/sbin/mkfs.ext4", "/usr/sbin/e2fsck", "/usr/sbin/debugfs"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (e2fsprogs)";
  }
  const fs::path image = root_ / "disk.img";
  const fs::path disk = root_ / "disk";
  fs::create_directories(disk);
  { std::ofstream(image).close(); }
  fs::resize_file(image, 48u << 20);
  ASSERT_TRUE(run_ok({"/usr/sbin/mkfs.ext4", "-q", "-F", "-E", "nodiscard", image.string()}));
  auto mounted = tovina::testing::run(
      {"mount", "-o", "loop,commit=1", "-t", "ext4", image.string(), disk.string()});
  ASSERT_TRUE(mounted) << mounted.error();
  if (mounted->exit_code() != 0) GTEST_SKIP() << "no loop device: " << mounted->err;

  InstallScene scene(disk);
  ::sync();
  std::mt19937 gen(11);
  std::vector<update::testing::PackageEntry> entries = {update::testing::program("b")};
  std::map<std::string, std::string> expected = {
      {"tovina-desktop", update::testing::program_script(kPackageVersion)}};
  for (int i = 0; i < 24; ++i) {
    std::string data(96 * 1024, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    const std::string name = "lib/part-" + std::to_string(i) + ".bin";
    entries.push_back(file("b/" + name, data));
    expected[name] = data;
  }
  InstallOptions options = scene.options();
  options.flush = GetParam().flush;
  auto result = install(build_package(entries), scene.bundle, kPackageVersion, options);
  ASSERT_TRUE(result) << result.error();
  if (GetParam().sync_before_copy) ::sync();
  std::this_thread::sleep_for(std::chrono::seconds(3));

  const fs::path copy = root_ / "copy.img";
  fs::copy_file(image, copy);
  ::umount(disk.c_str());
  ASSERT_TRUE(run_ok({"/usr/sbin/e2fsck", "-fy", copy.string()}));
  const fs::path dumped = root_ / "dumped";
  fs::create_directories(dumped);
  ASSERT_TRUE(run_ok(
      {"/usr/sbin/debugfs", "-R", "rdump /apps/Tovina.app " + dumped.string(), copy.string()}));
  const std::map<std::string, std::string> found = contents(dumped / "Tovina.app");
  EXPECT_EQ(found.size(), expected.size());
  for (const auto& [name, data] : expected) {
    auto it = found.find(name);
    ASSERT_NE(it, found.end()) << name << " is not in the bundle after the power cut";
    EXPECT_EQ(it->second.size(), data.size()) << name;
    EXPECT_TRUE(it->second == data) << name << " differs after the power cut";
  }
}

INSTANTIATE_TEST_SUITE_P(
    PowerCut, InstallerPowerCutTest,
    ::testing::Values(PowerCutCase{"EachFileFlushed", Flush::each_file, false},
                      PowerCutCase{"FileSystemFlushed", Flush::file_system, false},
                      PowerCutCase{"UnflushedButSyncedControl", Flush::none, true}),
    [](const ::testing::TestParamInfo<PowerCutCase>& info) { return info.param.name; });

// A bundle the user cannot replace: its parent belongs to root. The probe rename from the
// temporary folder is refused for want of rights, which still shows one mount, so the work
// base is found and the install reaches the privileged step instead of a mount-point text.
class InstallerUnprivilegedTest : public IsolatedChildTest {
 protected:
  static constexpr uid_t kNobody = 65534;
  void SetUp() override {
    if (!std::getenv(kRootVariable) && ::geteuid() != 0) {
      GTEST_SKIP() << "making a root-owned bundle needs root";
    }
    run_in_child({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                 "cannot run as another user");
  }
  void prepare() override {
    ::chmod(root_.c_str(), 0755);
    InstallScene scene(root_);
    for (const fs::path& own : {scene.temp, scene.home}) {
      ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0) << os_error_text(errno);
    }
    // The build may sit where that user cannot reach it: the child runs a copy.
    auto shared = tovina::testing::SharedCopies::create();
    ASSERT_TRUE(shared) << shared.error();
    shared_.emplace(std::move(*shared));
    const auto copy = shared_->add(program_);
    ASSERT_TRUE(copy) << copy.error();
    program_ = *copy;
  }

  std::optional<tovina::testing::SharedCopies> shared_;
};

TEST_F(InstallerUnprivilegedTest, RootOwnedBundleReachesThePrivilegedStep) {
  if (!inside_) return;
  ASSERT_NE(::geteuid(), 0u);
  fs::path bundle = root_ / "apps" / "Tovina.app";
  std::string before = describe_tree(root_);
  InstallOptions options;
  options.temp_dir = root_ / "tmp";
  std::vector<fs::path> asked;
  options.privileged = [&](const fs::path& updated, const fs::path& to,
                           const fs::path& backup) -> Result<void> {
    asked = {updated, to, backup};
    EXPECT_EQ(list_folder(updated), "tovina-desktop\n");
    return fail("Not authorized");
  };

  auto result = install(package_for_test(), bundle, kPackageVersion, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string(kPrivilegedMoveFailedText) + ": Not authorized");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].parent_path(), *options.temp_dir);
  EXPECT_EQ(asked[1], bundle);
  EXPECT_EQ(asked[2], bundle.parent_path() / "Tovina (previous version).app");
  EXPECT_EQ(describe_tree(root_), before);
  EXPECT_EQ(list_folder(*options.temp_dir), "");
}

}  // namespace
}  // namespace tovina::update
