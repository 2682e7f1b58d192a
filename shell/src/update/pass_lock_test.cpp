/*
 * Checks the lock from inside one process and from a second one, the `flock` tool, and checks the
 * failure text for a missing parent folder.
 */
#include "update/pass_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/http/testing/test_server.h"

namespace tovina::update {
namespace {

using tovina::testing::ScratchDir;

// Whether another process (util-linux flock) could take the same lock right now.
bool other_process_can_lock(const std::filesystem::path& file) {
  // With --nonblock the tool fails at once when the lock is held; otherwise it runs `true` and
  // gives the lock back when that ends.
  return tovina::testing::run_tool({"flock", "--nonblock", file.string(), "true"}).has_value();
}

TEST(PassLock, OneHolderPerBundleAcrossProcesses) {
  ScratchDir dir;
  const auto bundle = dir.path() / "tovina-desktop";
  std::filesystem::create_directories(bundle);
  const auto file = dir.path() / ".tovina-desktop.update-lock";
  {
    auto first = PassLock::acquire(bundle);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->path(), file);
    // An flock lock belongs to the open file, not to the process, so a second open in the same
    // process is refused as well.
    auto second = PassLock::acquire(bundle);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kPassLockedText);
    EXPECT_FALSE(other_process_can_lock(file));
    // Another bundle beside it is not held back.
    std::filesystem::create_directories(dir.path() / "other");
    EXPECT_TRUE(PassLock::acquire(dir.path() / "other"));
  }
  EXPECT_TRUE(other_process_can_lock(file)) << "released with its holder";
  EXPECT_TRUE(PassLock::acquire(bundle));
}

// A missing folder gives ENOENT, which is not among the errors that send the lock to the temporary
// folder, so the text names the first path.
TEST(PassLock, AParentThatCannotBeUsedIsTheSystemsText) {
  ScratchDir dir;
  auto r = PassLock::acquire(dir.path() / "missing" / "tovina-desktop");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The update lock " + (dir.path() / "missing").string() +
                           "/.tovina-desktop.update-lock cannot be used: No such file or "
                           "directory (os error 2)");
}

}  // namespace
}  // namespace tovina::update
