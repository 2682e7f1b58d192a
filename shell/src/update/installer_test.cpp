/*
 * Runs `install` and the start-up sweep on real files in a throwaway scene and compares
 * descriptions of whole folder trees. For a good package the wanted tree is built a second time
 * with plain file-system calls, so the unpacker is not checked against itself. Bad packages are
 * rows that pair entries with an exact error text. The moves that put a new bundle in place run
 * through replaced exchange and rename functions, which record each call and can fail it without
 * touching the disk.
 */
#include "update/installer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "update/bundle_proof.h"
#include "update/testing/file_tree.h"
#include "update/testing/install_scene.h"
#include "update/testing/package_builder.h"
#include "update/work_folders.h"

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
using update::testing::PackageEntry;
using update::testing::ScratchFolder;
using update::testing::symlink;

// The same seed gives the same bytes, so a failure can be repeated. Such bytes hardly compress:
// the 300,000 used for the library fill some nine or ten slices of `kUnpackReadSize`.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// The mask can only be read by setting it. It belongs to the whole process, so a file made by
// another thread between the two calls would get no masking.
mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// What `describe_tree` gives for the bundle the entries make: the first component dropped,
// setuid and setgid gone, implicit folders made with 0777 less the umask.
std::string expected_tree(const std::vector<PackageEntry>& entries) {
  ScratchFolder scratch;
  fs::path root = scratch.path() / "expected";
  fs::create_directory(root);
  std::vector<std::pair<fs::path, mode_t>> folder_modes;
  for (const PackageEntry& e : entries) {
    // `bundle/share/deep/empty` becomes `share/deep/empty`, and `bundle/` leaves an empty path,
    // which is skipped because the root stands for it. Without a slash, npos + 1 wraps to 0 and
    // the whole name is kept.
    fs::path rest = fs::path(e.path.substr(e.path.find('/') + 1)).lexically_normal();
    if (rest.empty() || rest == ".") continue;
    fs::path at = root / rest;
    fs::path made = root;
    // The parent path of `lib/` is `lib`, as the trailing slash leaves an empty file name. This
    // loop therefore makes listed folders too, and `folder_modes` corrects their mode later.
    for (const fs::path& part : rest.parent_path()) {
      made /= part;
      if (fs::create_directory(made)) ::chmod(made.c_str(), 0777 & ~current_umask());
    }
    if (e.type == S_IFDIR) {
      fs::create_directory(at);
      folder_modes.emplace_back(at, e.mode & 0777);
    } else if (e.type == S_IFLNK) {
      fs::create_symlink(e.target, at);
    } else {
      // The mode comes after the content, so a mode such as 0444 cannot hinder the write. The mask
      // turns 04755 into 0755.
      update::testing::write_file(at, e.content);
      ::chmod(at.c_str(), e.mode & 0777);
    }
    // The first element is the access time, the second the modification time. Without
    // AT_SYMLINK_NOFOLLOW the link `current` would pass its time on to `lib`. A folder's time
    // moves again when a later entry is made in it.
    struct timespec times[2] = {{e.mtime, 0}, {e.mtime, 0}};
    ::utimensat(AT_FDCWD, at.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  // Folder modes last, so a read-only one does not stop its content from being written.
  for (const auto& [path, mode] : folder_modes) ::chmod(path.c_str(), mode);
  return describe_tree(root);
}

// The order counts: the good-package test reads `bundle/lib/` as `entries[2]`. `share/deep` is
// never listed, so it has to be made for its files. `readonly/` comes with mode 0555 ahead of its
// own file, so applying that mode at once would keep a user other than root from writing `data`.
std::vector<PackageEntry> good_entries() {
  PackageEntry helper = file("bundle/helper", "setuid in the package", 04755);
  PackageEntry tool = file("bundle/group-tool", "setgid in the package", 02711);
  PackageEntry exe = update::testing::program("bundle");
  exe.mtime = 1'700'000'123;
  PackageEntry link = symlink("bundle/current", "lib");
  link.mtime = 1'650'000'000;
  return {
      folder("bundle/"),
      exe,
      folder("bundle/lib/", 0750),
      file("bundle/lib/libtovina.so", noise(300'000, 1)),
      link,
      file("bundle/share/deep/notes.txt", "made below implicit folders", 0600),
      file("bundle/share/deep/empty", ""),
      helper,
      tool,
      folder("bundle/readonly/", 0555),
      file("bundle/readonly/data", "read only", 0444),
  };
}

class InstallerTest : public ::testing::Test {
 protected:
  // Declared before `scene`, because members are initialised in this order and the scene is built
  // from this folder's path.
  ScratchFolder scratch;
  InstallScene scene{scratch.path()};
};

TEST_F(InstallerTest, GoodPackageReplacesTheBundleAndLeavesNoWorkFolder) {
  std::vector<PackageEntry> entries = good_entries();
  auto result = install(build_package(entries), scene.bundle, kPackageVersion, scene.options());
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(describe_tree(scene.bundle), expected_tree(entries));
  struct stat st;
  ASSERT_EQ(::lstat(scene.bundle.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::lstat((scene.bundle / "helper").c_str(), &st), 0);
  // The mask 07777 keeps the special bits in view; with 0777 a surviving 04755 would pass as 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "setuid bit must not survive";
  ASSERT_EQ(::lstat((scene.bundle / "group-tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0711u) << "setgid bit must not survive";
  // `st` still describes `group-tool` here.
  EXPECT_EQ(st.st_uid, ::getuid()) << "owners are not restored";
  // Folder times are set after their content is written.
  ASSERT_EQ(::lstat((scene.bundle / "lib").c_str(), &st), 0);
  // Index 2 is `bundle/lib/`. Writing `libtovina.so` moves the folder's time to the present, so
  // this holds only if the time is set afterwards.
  EXPECT_EQ(st.st_mtim.tv_sec, entries[2].mtime);
  // The old bundle is gone with the work folders; nothing else appeared.
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
  EXPECT_EQ(list_folder(scene.temp), "");
  EXPECT_EQ(list_folder(scene.home), "");
  EXPECT_EQ(list_folder(scene.outside), "");
}

// A path ending in a slash has an empty file name, and its parent path is the bundle itself. Work
// folders placed by that parent would land inside the bundle.
TEST_F(InstallerTest, TopFolderNameDoesNotMatterAndATrailingSlashOnTheBundleIsFine) {
  auto result = install(build_package({folder("whatever-1.2/"), file("whatever-1.2/a", "a"),
                                       update::testing::program("whatever-1.2")}),
                        scene.bundle.string() + "/", kPackageVersion, scene.options());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(list_folder(scene.bundle), "a\ntovina-desktop\n");
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
}

TEST_F(InstallerTest, MissingBundleFailsWithTheSystemText) {
  // This package also lacks the program, so the expected text shows that a missing bundle is
  // reported ahead of `kNoProgramText`.
  auto result = install(build_package({file("b/a", "a")}), scene.parent / "Absent.app",
                        kPackageVersion, scene.options());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(list_folder(scene.temp), "");
}

TEST_F(InstallerTest, CancelBeforeTheMovesLeavesEverythingAsItWas) {
  std::string before = describe_tree(scene.root);
  // Set before the call, and the package is a good one, so the flag is the only reason to fail.
  // `options` holds just its address, so the flag must outlive the call.
  std::atomic<bool> cancel{true};
  InstallOptions options = scene.options();
  options.cancel = &cancel;
  auto result = install(build_package(good_entries()), scene.bundle, kPackageVersion, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kInstallCancelledText);
  EXPECT_EQ(describe_tree(scene.root), before);
}

// A package must hold the announced program before it may replace anything: whatever is
// wrong with it, the scene stays byte for byte and no work folder remains.
struct ProofCase {
  std::string name;
  std::vector<PackageEntry> entries;
  std::string error;
};

// `InstallerTest` already derives from `::testing::Test`, so the parameter comes from
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base.
class InstallerProofTest : public InstallerTest, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(InstallerProofTest, PackageWithoutTheAnnouncedProgramChangesNothing) {
  std::string before = describe_tree(scene.root);
  auto result = install(build_package(GetParam().entries), scene.bundle, "2.0.0", scene.options());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), GetParam().error);
  EXPECT_EQ(describe_tree(scene.root), before);
  EXPECT_EQ(list_folder(scene.temp), "");
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
}

// The link's target would report the right version and the 0644 file holds the right script, yet
// neither counts as a program. `ProgramFails` prints the correct line and is still refused for
// status 3. In `ProgramNeedsTheDisplay` the joined variables are empty only when both are, so
// status 1 means the program is asked for its version without either. Plain text has no `#!` line
// and must give the system's error 8, which a retry through a shell would hide.
INSTANTIATE_TEST_SUITE_P(
    Proof, InstallerProofTest,
    ::testing::Values(
        ProofCase{"OnlyAReadme", {file("b/README.txt", "read me")}, std::string(kNoProgramText)},
        ProofCase{"ProgramNotExecutable",
                  {file("b/tovina-desktop", update::testing::program_script("2.0.0"), 0644)},
                  std::string(kNoProgramText)},
        ProofCase{"ProgramIsALink",
                  {update::testing::program("b/bin", "2.0.0"),
                   symlink("b/tovina-desktop", "bin/tovina-desktop")},
                  std::string(kNoProgramText)},
        ProofCase{"ProgramIsAFolder", {folder("b/tovina-desktop/")}, std::string(kNoProgramText)},
        ProofCase{"AnotherVersion",
                  {update::testing::program("b", "1.9.0")},
                  "The updated program reports version 1.9.0, not 2.0.0"},
        ProofCase{"AnotherProgram",
                  {file("b/tovina-desktop", "#!/bin/sh\necho 'hello'\n", 0755)},
                  "The updated program does not report itself as Tovina Desktop: \"hello\""},
        ProofCase{
            "ProgramFails",
            {file("b/tovina-desktop", "#!/bin/sh\necho 'Tovina Desktop 2.0.0'\nexit 3\n", 0755)},
            "The updated program ended with status 3 when asked for its version"},
        ProofCase{"ProgramNeedsTheDisplay",
                  {file("b/tovina-desktop",
                        "#!/bin/sh\n[ -n \"$DISPLAY$WAYLAND_DISPLAY\" ] || exit 1\n"
                        "echo 'Tovina Desktop 2.0.0'\n",
                        0755)},
                  "The updated program ended with status 1 when asked for its version"},
        ProofCase{"NotAProgramAtAll",
                  {file("b/tovina-desktop", "plain text", 0755)},
                  "The updated program could not be started: Exec format error (os error 8)"}),
    [](const ::testing::TestParamInfo<ProofCase>& info) { return info.param.name; });

TEST_F(InstallerTest, StaleWorkFoldersAreRemovedFromBothCandidates) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const char* saved = std::getenv("TMPDIR");
  // Copied because `setenv` may invalidate the string `getenv` returned. After that `saved` is
  // only tested for null, which tells an unset variable from an empty one.
  std::string saved_value = saved ? saved : "";
  ::setenv("TMPDIR", scene.temp.c_str(), 1);
  // One clock reading serves the whole test: old folders lie two hours back, fresh ones at this
  // moment, and the sweep's cut-off one hour back, between them.
  auto now = fs::file_time_type::clock::now();
  auto made = [&](const fs::path& path, bool old) {
    update::testing::write_file(path / "content", "left by a crash");
    // Comes after the write, because adding a file sets the folder's own time to the present.
    fs::last_write_time(path, old ? now - std::chrono::hours(2) : now);
  };
  // Old folders with either prefix must go, in both places. `Fresh1` is too young and
  // `unrelated-folder` has neither prefix, so both must stay.
  made(scene.temp / (std::string(kCurrentAppPrefix) + "Old111"), true);
  made(scene.temp / (std::string(kUpdatedAppPrefix) + "Old222"), true);
  made(scene.parent / (std::string(kUpdatedAppPrefix) + "Old333"), true);
  made(scene.temp / (std::string(kCurrentAppPrefix) + "Fresh1"), false);
  made(scene.temp / "unrelated-folder", true);
  // Another user's pass in a shared temporary folder is not ours to end.
  const fs::path others = scene.temp / (std::string(kUpdatedAppPrefix) + "Other1");
  made(others, true);
  ASSERT_EQ(::lchown(others.c_str(), 65534, -1), 0) << os_error_text(errno);
  fs::last_write_time(others, now - std::chrono::hours(2));
  update::testing::write_file(scene.outside / "kept", "not ours");
  fs::path link = scene.parent / (std::string(kCurrentAppPrefix) + "Link11");
  // Old and rightly named, but a link: the sweep must leave it alone and must not follow it into
  // `outside`.
  fs::create_symlink(scene.outside, link);
  // `fs::last_write_time` follows links and would date `outside` instead, so the link's own time
  // is set here, to one second after the epoch.
  struct timespec old_times[2] = {{1, 0}, {1, 0}};
  ::utimensat(AT_FDCWD, link.c_str(), old_times, AT_SYMLINK_NOFOLLOW);
  std::string bundle_before = describe_tree(scene.bundle);

  remove_stale_work_folders(scene.bundle, now - std::chrono::hours(1));
  if (saved) {
    ::setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }

  EXPECT_EQ(list_folder(scene.temp), std::string(kCurrentAppPrefix) + "Fresh1\n" +
                                         std::string(kUpdatedAppPrefix) +
                                         "Other1\nunrelated-folder\n");
  EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n" + link.filename().string() + "\n");
  EXPECT_EQ(list_folder(scene.outside), "kept\n");
  EXPECT_EQ(describe_tree(scene.bundle), bundle_before);
}

TEST_F(InstallerTest, StartUpSweepRemovesNothingWhileTheBundlePathIsEmpty) {
  // The only copy of the app now lies inside a work folder and nothing is at the bundle path; a
  // sweep going by name and age alone would destroy it.
  const fs::path kept = scene.temp / (std::string(kCurrentAppPrefix) + "Only11") / "current_app";
  fs::create_directories(kept.parent_path());
  fs::rename(scene.bundle, kept);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(kept.parent_path(), old);
  std::string before = describe_tree(scene.root);
  const char* saved = std::getenv("TMPDIR");
  std::string saved_value = saved ? saved : "";
  ::setenv("TMPDIR", scene.temp.c_str(), 1);
  // The cut-off is the present, two hours after the folder's time, so its age does not protect it;
  // only the missing bundle does.
  remove_stale_work_folders(scene.bundle, fs::file_time_type::clock::now());
  if (saved) {
    ::setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(describe_tree(scene.root), before);
}

// The file-system seam: every call is recorded with the role of its paths, and the fault
// decides the outcome of each call (0: the real call).
struct Call {
  // `from` and `to` hold roles such as "updated" instead of paths, because a row is written before
  // the work folders have names.
  std::string op, from, to;
  bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* os) {
  *os << c.op << "(" << c.from << ", " << c.to << ")";
}

using Fault = std::function<int(const Call&)>;

struct MoveCase {
  std::string name;
  Fault fault;
  bool stale_previous;  // a previous-version folder left by an earlier install
  // With `absent` the test sets no privileged callback. The last two report failure after changing
  // the disk, so the installer has to look at what is there and not only at the reply.
  enum class Privileged {
    absent,
    exchanges,
    refuses,
    exchanges_then_dies,    // killed after the helper exchanged
    moves_aside_then_dies,  // killed after its first move
  } privileged;
  // Expected: empty for success, else the text (with {previous} for the previous-version path).
  std::string error;
  // "gone" also requires that `parent` holds nothing but the new bundle. The other two are keys of
  // `places`, where the old tree must be found unchanged.
  std::string old_bundle_at;  // "gone", "bundle", "previous"
  // The complete list in order, failed calls included, because a call is recorded before its
  // outcome is decided.
  std::vector<Call> calls;
};
// GoogleTest names a row by its name where it prints GetParam().
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

class InstallerMoveTest : public InstallerTest, public ::testing::WithParamInterface<MoveCase> {
 protected:
  fs::path previous() const { return scene.parent / "Tovina (previous version).app"; }
  // The bundle and the previous version are matched exactly, work folders by prefix, as the rest
  // of their names varies. A path that fits nothing is returned as it is, so it stands out in a
  // failed comparison.
  std::string role(const fs::path& p) const {
    if (p == scene.bundle) return "bundle";
    if (p == previous()) return "previous";
    if (p.filename().string().starts_with("set-aside-") &&
        p.parent_path().filename().string().starts_with(kCurrentAppPrefix)) {
      return "aside";
    }
    if (p.filename().string().starts_with(kUpdatedAppPrefix)) return "updated";
    return p.string();
  }
};

TEST_P(InstallerMoveTest, MovesKeepTheBundleOrSayWhereItWasLeft) {
  const MoveCase& c = GetParam();
  if (c.stale_previous) update::testing::write_file(previous() / "stale", "an earlier install's");
  std::string old_tree = describe_tree(scene.bundle);
  std::vector<Call> calls;
  InstallOptions options = scene.options();
  auto through = [&](std::string op, auto real) {
    // `op` and `real` are copied because they are parameters of `through` and end with it. The
    // rest is held by reference and lives as long as the test body.
    return [&, op, real](const fs::path& from, const fs::path& to) {
      Call call{op, role(from), role(to)};
      calls.push_back(call);
      int err = c.fault(call);
      // An injected error returns before `real` runs, so the disk stays as if the system had
      // refused the call. With 0 the real result counts, which may be an error too.
      return err != 0 ? err : real(from, to);
    };
  };
  options.fs.exchange = through("exchange", exchange_paths);
  options.fs.rename = through("rename", rename_path);
  if (c.privileged != MoveCase::Privileged::absent) {
    options.privileged = [&](const fs::path& updated, const fs::path& bundle,
                             const fs::path& previous_path) -> Result<void> {
      // A `Call` has room for two places and this step has three paths, so the last two are joined
      // with a comma, as in `kPrivileged`.
      calls.push_back({"privileged", role(updated), role(bundle) + "," + role(previous_path)});
      using P = MoveCase::Privileged;
      switch (c.privileged) {
        case P::refuses:
          return fail("Not authorized");
        case P::moves_aside_then_dies:
          // Done directly, past the recorder, so the row lists only the privileged step. The
          // bundle path is left empty and the old app stands at the previous-version path.
          fs::rename(bundle, previous_path);
          return fail("The privileged install was ended by signal 9");
        default:
          break;
      }
      if (exchange_paths(updated, bundle) != 0) return fail("exchange failed");
      // The new bundle is in place and the old app lies at `updated`, yet a failure is returned.
      // The row still expects success and no leftover work folder.
      if (c.privileged == P::exchanges_then_dies) {
        return fail("The privileged install was ended by signal 9");
      }
      remove_tree(updated);
      return {};
    };
  }
  const std::vector<PackageEntry> entries = {file("b/new", "new"), update::testing::program("b")};
  std::string new_package_tree = expected_tree(entries);
  auto result = install(build_package(entries), scene.bundle, kPackageVersion, options);

  EXPECT_EQ(calls, c.calls);
  std::map<std::string, fs::path> places = {{"bundle", scene.bundle}, {"previous", previous()}};
  if (c.error.empty()) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(describe_tree(scene.bundle), new_package_tree);
  } else {
    ASSERT_FALSE(result);
    std::string expected = c.error;
    if (auto at = expected.find("{previous}"); at != std::string::npos) {
      // 10 is the length of `{previous}` with its braces. The rows carry this mark because the
      // path depends on the scene.
      expected.replace(at, 10, previous().string());
    }
    EXPECT_EQ(result.error(), expected);
  }
  // No work folder is left, whatever happened.
  EXPECT_EQ(list_folder(scene.temp), "");
  EXPECT_EQ(list_folder(scene.home), "");
  if (c.old_bundle_at == "gone") {
    EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
  } else {
    EXPECT_EQ(describe_tree(places[c.old_bundle_at]), old_tree);
    if (c.old_bundle_at == "previous") {
      // The app is reported as left elsewhere, so nothing may stand at the bundle path, not even
      // part of the new one.
      EXPECT_FALSE(fs::exists(scene.bundle));
    } else if (!c.stale_previous) {
      EXPECT_EQ(list_folder(scene.parent), "Tovina.app\n");
    }
  }
}

// A match needs the op and both roles to be equal, and it fails that call each time it comes, not
// just once. Unlisted calls give 0 and run for real, so `failing({})` lets all of them through.
Fault failing(std::vector<std::pair<Call, int>> which) {
  return [which](const Call& call) {
    for (const auto& [w, err] : which) {
      if (w == call) return err;
    }
    return 0;
  };
}

const Call kExchange{"exchange", "updated", "bundle"};
const Call kToPrevious{"rename", "bundle", "previous"};
const Call kToBundle{"rename", "updated", "bundle"};
const Call kBack{"rename", "previous", "bundle"};
// Takes whatever stands at the previous-version name into a work folder: a stale copy or the app
// just replaced.
const Call kAside{"rename", "previous", "aside"};
const Call kPrivileged{"privileged", "updated", "bundle,previous"};
const std::string kLeftAt =
    "failed to install the update and to restore the previous app, which was left at {previous}";
const std::string kRefused = std::string(kPrivilegedMoveFailedText) + ": Not authorized";
const std::string kKilled =
    std::string(kPrivilegedMoveFailedText) + ": The privileged install was ended by signal 9";

using P = MoveCase::Privileged;
// The error number picks the path. EINVAL, ENOTSUP or EXDEV from the exchange lead to two renames;
// EACCES or EPERM lead to the privileged step or, without one, to its failure text; EIO from a
// rename is passed on once the old app is back in place. The row with a stale folder and two moves
// lists `kAside` twice: first for the earlier install's folder, which would block `kToPrevious`,
// then for the app just replaced. If `kBack` fails as well, the old app stays where `kLeftAt`
// says.
INSTANTIATE_TEST_SUITE_P(
    Moves, InstallerMoveTest,
    ::testing::Values(MoveCase{"Exchange", failing({}), false, P::absent, "", "gone", {kExchange}},
                      MoveCase{"ExchangeRemovesAStalePreviousVersion",
                               failing({}),
                               true,
                               P::absent,
                               "",
                               "gone",
                               {kExchange, kAside}},
                      MoveCase{"ExchangeUnsupportedSoTwoMovesByWayOfThePreviousVersionName",
                               failing({{kExchange, EINVAL}}),
                               false,
                               P::absent,
                               "",
                               "gone",
                               {kExchange, kToPrevious, kToBundle, kAside}},
                      MoveCase{"StalePreviousVersionIsSetAsideBeforeTheMoves",
                               failing({{kExchange, EINVAL}}),
                               true,
                               P::absent,
                               "",
                               "gone",
                               {kExchange, kAside, kToPrevious, kToBundle, kAside}},
                      MoveCase{"FirstMoveFailsNothingMoved",
                               failing({{kExchange, EINVAL}, {kToPrevious, EIO}}),
                               false,
                               P::absent,
                               "Input/output error (os error 5)",
                               "bundle",
                               {kExchange, kToPrevious}},
                      MoveCase{"SecondMoveFailsAndIsMovedBack",
                               failing({{kExchange, ENOTSUP}, {kToBundle, EIO}}),
                               false,
                               P::absent,
                               "Input/output error (os error 5)",
                               "bundle",
                               {kExchange, kToPrevious, kToBundle, kBack}},
                      MoveCase{"SecondMoveAndMoveBackFailKeptBesideTheBundle",
                               failing({{kExchange, EINVAL}, {kToBundle, EIO}, {kBack, EIO}}),
                               false,
                               P::absent,
                               kLeftAt,
                               "previous",
                               {kExchange, kToPrevious, kToBundle, kBack}},
                      MoveCase{"PermissionDeniedWithoutPrivilegedStep",
                               failing({{kExchange, EACCES}}),
                               false,
                               P::absent,
                               std::string(kPrivilegedMoveFailedText),
                               "bundle",
                               {kExchange}},
                      MoveCase{"PermissionDeniedOnAMoveWithoutPrivilegedStep",
                               failing({{kExchange, EXDEV}, {kToPrevious, EPERM}}),
                               false,
                               P::absent,
                               std::string(kPrivilegedMoveFailedText),
                               "bundle",
                               {kExchange, kToPrevious}},
                      MoveCase{"PermissionDeniedThenPrivilegedStep",
                               failing({{kExchange, EACCES}}),
                               false,
                               P::exchanges,
                               "",
                               "gone",
                               {kExchange, kPrivileged}},
                      MoveCase{"PrivilegedStepRefusedSaysWhy",
                               failing({{kExchange, EACCES}}),
                               false,
                               P::refuses,
                               kRefused,
                               "bundle",
                               {kExchange, kPrivileged}},
                      MoveCase{"PrivilegedStepKilledAfterTheExchangeIsASuccess",
                               failing({{kExchange, EACCES}}),
                               false,
                               P::exchanges_then_dies,
                               "",
                               "gone",
                               {kExchange, kPrivileged}},
                      MoveCase{"PrivilegedStepKilledBetweenItsMovesSaysWhereTheAppIs",
                               failing({{kExchange, EACCES}}),
                               false,
                               P::moves_aside_then_dies,
                               kLeftAt,
                               "previous",
                               {kExchange, kPrivileged}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovina::update
