/*
 * Runs the install script on real folders under /tmp, with small shell scripts in place of the
 * elevating program, and checks which of the three places holds what afterwards. The fixture
 * builds an old bundle, a new one and an empty folder to hold the backup; a test changes a helper,
 * a path or an owner, runs the move, and compares. The old bundle has to survive every failure.
 * The ownership test is skipped unless run as root.
 */
#include "update/privileged_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovina::update {
namespace {

namespace fs = std::filesystem;

const std::string kTesting = TOVINA_UPDATE_TESTING_DIR;
const std::vector<std::string> kApprove = {kTesting + "/elevate_approve.sh"};
const std::vector<std::string> kDismiss = {kTesting + "/elevate_dismiss.sh"};
constexpr uid_t kNobody = 65534;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Owner {
  uid_t uid;
  gid_t gid;
  friend bool operator==(const Owner&, const Owner&) = default;
};

// lstat reports a link's own owner instead of its target's. A path that cannot be read gives -1
// for both, so it does not match an expected owner.
Owner owner_of(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  return {st.st_uid, st.st_gid};
}

// Changes links themselves, so a link to an outside file leaves that file alone. A failed ASSERT
// leaves only this helper; the calling test goes on.
void chown_tree(const fs::path& top, Owner owner) {
  ASSERT_EQ(lchown(top.c_str(), owner.uid, owner.gid), 0);
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    ASSERT_EQ(lchown(e.path().c_str(), owner.uid, owner.gid), 0) << e.path();
  }
}

// Every entry of the tree, the top included, as (path, owner) for one comparison.
std::vector<std::pair<std::string, Owner>> owners_in(const fs::path& top) {
  std::vector<std::pair<std::string, Owner>> out{{".", owner_of(top)}};
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    out.emplace_back(fs::relative(e.path(), top).string(), owner_of(e.path()));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Real folders laid out as the installer leaves them before its privileged step: the bundle
// in its parent, the unpacked new bundle in the work base, and the backup path's folder.
class PrivilegedMove : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tovina-privileged-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The space and the single quotes would break a script that did not quote its paths.
    bundle_ = root_ / "opt" / "Tovina 'Desktop'";
    updated_ = root_ / "work" / ".tovina-updated-abc123";
    backup_ = root_ / "work" / ".tovina-current-xyz789" / "Tovina 'Desktop'";
    // Only the backup's parent is made; `backup_` itself comes into being when the script moves
    // the old bundle there.
    fs::create_directories(backup_.parent_path());
    make_bundle(bundle_, "old", TOVINA_SWAP_HELPER);
    make_bundle(updated_, "new", TOVINA_SWAP_HELPER);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void make_bundle(const fs::path& dir, const std::string& version, const fs::path& helper) {
    fs::create_directories(dir / "lib");
    std::ofstream(dir / "tovina-desktop") << version;
    std::ofstream(dir / "lib" / "data.txt") << version << " data";
    fs::create_symlink("tovina-desktop", dir / "current");
    fs::copy_file(helper, dir / "tovina-swap");
  }

  void replace_helper(const fs::path& dir, const std::string& stand_in) {
    fs::remove(dir / "tovina-swap");
    fs::copy_file(kTesting + "/" + stand_in, dir / "tovina-swap");
  }

  Result<void> move(const std::vector<std::string>& elevator) {
    return move_into_place_with(elevator, updated_, bundle_, backup_);
  }

  void expect_bundle_version(const std::string& version) {
    EXPECT_EQ(read_file(bundle_ / "tovina-desktop"), version);
    EXPECT_EQ(read_file(bundle_ / "lib" / "data.txt"), version + " data");
    EXPECT_EQ(fs::read_symlink(bundle_ / "current"), "tovina-desktop");
  }

  fs::path root_, bundle_, updated_, backup_;
};

// When the helper prints `swapped`, the old bundle sits at `updated_`, and the script deletes it
// there. `backup_` is not used on this path.
TEST_F(PrivilegedMove, ExchangeLeavesTheNewBundleInPlaceAndRemovesTheOld) {
  ASSERT_TRUE(move(kApprove)) << move(kApprove).error();
  expect_bundle_version("new");
  EXPECT_FALSE(fs::exists(updated_));
  EXPECT_FALSE(fs::exists(backup_));
}

// On `failed` the script moves the old bundle to `backup_`, moves the new one in, then deletes the
// backup, so both other paths end up gone.
TEST_F(PrivilegedMove, HelperThatCannotExchangeFallsBackToTheTwoMoves) {
  replace_helper(bundle_, "swap_reports_failed.sh");
  const auto result = move(kApprove);
  ASSERT_TRUE(result) << result.error();
  expect_bundle_version("new");
  EXPECT_FALSE(fs::exists(updated_));
  EXPECT_FALSE(fs::exists(backup_));
}

// A helper in the temporary folder is never what runs as root: only the installed bundle's.
TEST_F(PrivilegedMove, RunsTheInstalledBundlesHelperNotTheNewOne) {
  fs::remove(updated_ / "tovina-swap");
  // This helper claims an exchange it did not make. Were it the one to run, the script would
  // delete `updated_` unmoved and the version would still be `old`.
  std::ofstream(updated_ / "tovina-swap") << "#!/bin/sh\ntouch \"$0.ran\"\necho swapped\n";
  fs::permissions(updated_ / "tovina-swap", fs::perms::owner_all);
  const auto result = move(kApprove);
  ASSERT_TRUE(result) << result.error();
  expect_bundle_version("new");
  EXPECT_FALSE(fs::exists(bundle_ / "tovina-swap.ran"));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> elevator;
  const char* installed_helper;  // stand-in put into the installed bundle; nullptr: none at all
  const char* text;              // part of the failure text
  bool new_bundle_left;          // the script never ran, so the unpacked folder is still there
};

TEST_F(PrivilegedMove, EveryFailureLeavesTheOldBundleInPlace) {
  const std::vector<FailureCase> cases = {
      {"prompt_dismissed", kDismiss, "",
       "ended with status 126: Error executing command as "
       "another user: Request dismissed",
       true},
      {"not_authorized", {"/bin/sh", "-c", "exit 127"}, "", "ended with status 127", true},
      {"elevator_missing",
       {root_.string() + "/no-such-elevator"},
       "",
       "no-such-elevator: No such file or directory (os error 2)",
       true},
      {"second_move_fails_and_is_undone", kApprove, "swap_loses_new.sh", "status 1", false},
      {"installed_bundle_without_helper", kApprove, nullptr, "status 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bundles are rebuilt for each case, since a script that ran and failed has deleted the
    // new one.
    fs::remove_all(bundle_);
    fs::remove_all(updated_);
    make_bundle(bundle_, "old", TOVINA_SWAP_HELPER);
    make_bundle(updated_, "new", TOVINA_SWAP_HELPER);
    if (c.installed_helper == nullptr) {
      // The shell cannot start the helper, so `$r` stays empty and matches neither `swapped` nor
      // `failed`; the remaining branch deletes the new bundle and exits with 1.
      fs::remove(bundle_ / "tovina-swap");
    } else if (*c.installed_helper) {
      replace_helper(bundle_, c.installed_helper);
    }

    const auto result = move(c.elevator);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.text), std::string::npos) << result.error();
    expect_bundle_version("old");
    EXPECT_FALSE(fs::exists(backup_));
    EXPECT_EQ(fs::exists(updated_), c.new_bundle_left);
  }
}

TEST_F(PrivilegedMove, PathsTheScriptCouldNotNameAreRefusedBeforeAnythingRuns) {
  const std::vector<std::pair<const char*, fs::path>> cases = {
      {"relative", "work/.tovina-updated-abc123"},
      {"invalid_utf8", root_ / "work" / "bad\xFFname"},
  };
  for (const auto& [name, path] : cases) {
    // Each bad path takes each of the three places in turn, six calls in all, so a check left out
    // for one argument shows up.
    for (int which = 0; which < 3; ++which) {
      fs::path paths[3] = {updated_, bundle_, backup_};
      paths[which] = path;
      const auto result = move_into_place_with(kApprove, paths[0], paths[1], paths[2]);
      ASSERT_FALSE(result) << name << " " << which;
      EXPECT_NE(result.error().find("Refusing to run the privileged install"), std::string::npos);
    }
  }
  expect_bundle_version("old");
  EXPECT_EQ(read_file(updated_ / "tovina-desktop"), "new");
}

// The new bundle takes the installed one's owner and group, so a root-owned install never
// holds files its user could change; links are changed themselves, never followed.
TEST_F(PrivilegedMove, NewBundleTakesTheInstalledBundlesOwnerWithoutFollowingLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change owners";
  const fs::path outside = root_ / "outside.txt";
  std::ofstream(outside) << "not part of the bundle";
  ASSERT_EQ(chown(outside.c_str(), kNobody, kNobody), 0);

  // The second owner has different user and group numbers, so losing or mixing up one of them is
  // noticed.
  const std::vector<std::pair<const char*, Owner>> installed_owners = {
      {"root", {0, 0}}, {"another_account", {4321, 4322}}};
  for (const auto& [name, installed] : installed_owners) {
    SCOPED_TRACE(name);
    fs::remove_all(bundle_);
    fs::remove_all(updated_);
    make_bundle(bundle_, "old", TOVINA_SWAP_HELPER);
    make_bundle(updated_, "new", TOVINA_SWAP_HELPER);
    fs::create_symlink(outside, updated_ / "lib" / "outside-link");
    chown_tree(bundle_, installed);
    // Starts from an owner other than both expected ones, so a match has to come from the script.
    chown_tree(updated_, {kNobody, kNobody});

    const auto result = move(kApprove);
    ASSERT_TRUE(result) << result.error();
    expect_bundle_version("new");
    const auto owners = owners_in(bundle_);
    // The top folder, tovina-desktop, lib, lib/data.txt, current, tovina-swap and lib/outside-link
    // make 7. The count keeps the loop below from passing on an incomplete list.
    EXPECT_EQ(owners.size(), 7u);
    for (const auto& [entry, owner] : owners) {
      EXPECT_EQ(owner, installed) << entry << " is " << owner.uid << ":" << owner.gid;
    }
    EXPECT_EQ(owner_of(outside), (Owner{kNobody, kNobody}));
  }
}

}  // namespace
}  // namespace tovina::update
