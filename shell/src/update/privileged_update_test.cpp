// The permission-denied install for real: an unprivileged process updates a root-owned bundle
// in a root-owned folder, through a stand-in for the elevating program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/shared_copies.h"
#include "common/testing/subprocess.h"
#include "update/testing/elevation_server.h"

namespace tovina::update {
namespace {

namespace fs = std::filesystem;

// Both the user id and the group id that the install runs under; the elevation server has to see
// the same id in its request.
constexpr uid_t kUser = 65534;
const std::string kTesting = TOVINA_UPDATE_TESTING_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program answers --version as the shell does.
std::string program(const std::string& version) {
  return "#!/bin/sh\necho 'Tovina Desktop " + version + "'\n";
}

// Creates four entries under dir: tovina-desktop, lib, lib/data.txt and tovina-swap.
// expect_root_owned_bundle counts them together with dir itself, so an entry added here changes
// its 5.
void make_bundle(const fs::path& dir, const std::string& version) {
  fs::create_directories(dir / "lib");
  std::ofstream(dir / "tovina-desktop") << program(version);
  fs::permissions(dir / "tovina-desktop",
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  std::ofstream(dir / "lib" / "data.txt") << version << " data";
  fs::copy_file(TOVINA_SWAP_HELPER, dir / "tovina-swap");
}

// Lays out one scratch folder per test: version 1.0.0 installed under opt, 2.0.0 packed as
// package.tar.gz, and tmp and home for the unprivileged user. The test process stays root and owns
// the bundle; the install itself runs as kUser.
class PermissionDeniedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own the bundle and to switch users";
    // What the unprivileged user runs, where it can reach it.
    auto shared = tovina::testing::SharedCopies::create();
    ASSERT_TRUE(shared) << shared.error();
    shared_.emplace(std::move(*shared));
    for (const std::string& program :
         {std::string(TOVINA_PRIVILEGED_UPDATE_PROBE), kTesting + "/elevate_via_socket.py",
          kTesting + "/elevate_dismiss.sh"}) {
      const auto copy = shared_->add(program);
      ASSERT_TRUE(copy) << copy.error();
    }
    char tmpl[] = "/tmp/tovina-denied-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // mkdtemp creates the folder for its owner alone. Others get read and search rights so that
    // kUser can reach the package and the bundle, but no right to write.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    bundle_ = root_ / "opt" / "Tovina Desktop";
    make_bundle(bundle_, "1.0.0");
    for (const fs::path& mine : {root_ / "tmp", root_ / "home"}) {
      fs::create_directory(mine);
      ASSERT_EQ(chown(mine.c_str(), kUser, kUser), 0);
    }
    // The archive's top entry is the bundle folder itself, as -C enters staging first. Removing
    // staging afterwards leaves the package as the only source of version 2.0.0.
    const fs::path staging = root_ / "staging";
    make_bundle(staging / "Tovina Desktop", "2.0.0");
    package_ = root_ / "package.tar.gz";
    const auto tar = tovina::testing::run(
        {"tar", "-czf", package_.string(), "-C", staging.string(), "Tovina Desktop"}, "");
    ASSERT_TRUE(tar && tar->exit_code() == 0);
    fs::remove_all(staging);
  }
  // A skip in SetUp leaves root_ empty, and then there is nothing to remove.
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Runs the install as the unprivileged user, with its own temporary and home folders.
  tovina::testing::Finished install_as_user(const std::vector<std::string>& elevator) {
    // Dropping the supplementary groups matters because root's groups could otherwise still grant
    // access. The probe gets the package, the bundle and the version, then the elevator's argv as
    // its trailing arguments.
    std::vector<std::string> argv = {"setpriv",
                                     "--reuid=" + std::to_string(kUser),
                                     "--regid=" + std::to_string(kUser),
                                     "--clear-groups",
                                     "env",
                                     "TMPDIR=" + (root_ / "tmp").string(),
                                     "HOME=" + (root_ / "home").string(),
                                     shared("privileged_update_probe"),
                                     package_.string(),
                                     bundle_.string(),
                                     "2.0.0"};
    argv.insert(argv.end(), elevator.begin(), elevator.end());
    auto ran = tovina::testing::run(argv, "");
    EXPECT_TRUE(ran) << ran.error();
    // When the probe cannot be started the failure is already recorded, and an empty Finished lets
    // the caller go on without reading a missing value.
    return ran ? *ran : tovina::testing::Finished{};
  }

  void expect_root_owned_bundle(const std::string& version) {
    EXPECT_EQ(read_file(bundle_ / "tovina-desktop"), program(version));
    EXPECT_EQ(read_file(bundle_ / "lib" / "data.txt"), version + " data");
    // The recursive iterator leaves out the folder it starts from, so the bundle itself is put in
    // first. Below, lstat looks at each entry itself and not at the target of a link.
    std::vector<fs::path> entries = {bundle_};
    for (const auto& e : fs::recursive_directory_iterator(bundle_)) entries.push_back(e.path());
    EXPECT_EQ(entries.size(), 5u);
    for (const auto& e : entries) {
      struct stat st {};
      ASSERT_EQ(lstat(e.c_str(), &st), 0) << e;
      EXPECT_EQ(st.st_uid, 0u) << e;
      EXPECT_EQ(st.st_gid, 0u) << e;
    }
  }

  void expect_no_work_folders_left() {
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
    EXPECT_TRUE(fs::is_empty(root_ / "home"));
    // Comparing the full listing of the parent catches a leftover backup or hidden file as well as
    // a missing bundle.
    std::vector<std::string> in_parent;
    for (const auto& e : fs::directory_iterator(bundle_.parent_path())) {
      in_parent.push_back(e.path().filename());
    }
    EXPECT_EQ(in_parent, std::vector<std::string>{"Tovina Desktop"});
  }

  std::string shared(const std::string& name) const { return shared_->folder() / name; }

  std::optional<tovina::testing::SharedCopies> shared_;
  fs::path root_, bundle_, package_;
};

TEST_F(PermissionDeniedInstall, ApprovedElevationPutsTheNewBundleInPlaceOwnedByRoot) {
  const fs::path socket = root_ / "elevate.sock";
  testing::ElevationServer server(socket, kUser);
  const auto ran = install_as_user({shared("elevate_via_socket.py"), socket.string()});
  EXPECT_EQ(ran.exit_code(), 0) << ran.out << ran.err;

  expect_root_owned_bundle("2.0.0");
  expect_no_work_folders_left();
  // The replacement went through the elevated step, asked for by the unprivileged process.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].uid, kUser);
  EXPECT_EQ(requests[0].status, 0);
}

TEST_F(PermissionDeniedInstall, DismissedPromptKeepsTheOldBundle) {
  const auto ran = install_as_user({shared("elevate_dismiss.sh")});
  EXPECT_EQ(ran.exit_code(), 1) << ran.err;
  // move_into_place_with supplies the text from "The privileged install" on: status 126, then the
  // last line of the error output. The words before it are added outside that function.
  EXPECT_EQ(ran.out,
            "Failed to move the new app into place: The privileged install ended with status 126: "
            "Error executing command as another user: Request dismissed");
  expect_root_owned_bundle("1.0.0");
  expect_no_work_folders_left();
}

// The script is ended before it can reach its own exit 0, and move_into_place_with takes any
// ending but status 0 as a failure. The probe must still exit 0 with no output, so success here
// has to follow from the new bundle being in place.
TEST_F(PermissionDeniedInstall, ElevationKilledAfterTheExchangeStillReportsTheNewBundle) {
  const fs::path socket = root_ / "elevate.sock";
  testing::ElevationServer server(socket, kUser, {kTesting + "/elevate_killed_after_swap.sh"});
  const auto ran = install_as_user({kTesting + "/elevate_via_socket.py", socket.string()});
  EXPECT_EQ(ran.exit_code(), 0) << ran.out << ran.err;
  EXPECT_EQ(ran.out, "");
  expect_root_owned_bundle("2.0.0");
  // The killed script could not remove the old bundle, which root now owns, from the user's
  // temporary folder; nothing else is left.
  EXPECT_TRUE(fs::is_empty(root_ / "home"));
  for (const auto& e : fs::directory_iterator(bundle_.parent_path())) {
    EXPECT_EQ(e.path(), bundle_);
  }
}

}  // namespace
}  // namespace tovina::update
