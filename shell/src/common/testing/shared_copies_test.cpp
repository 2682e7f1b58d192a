/*
 * Checks that a script inside an owner-only folder becomes runnable by another user once it is
 * copied, and that the folder is gone after its owner is destroyed. The path is kept outside the
 * inner block so that it can still be tested then.
 */
#include "common/testing/shared_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/testing/subprocess.h"

namespace tovina::testing {
namespace {

namespace fs = std::filesystem;

TEST(SharedCopies, CopiesAreOpenToEveryUserAndGoWithTheObject) {
  fs::path folder;
  {
    auto shared = SharedCopies::create();
    ASSERT_TRUE(shared) << shared.error();
    folder = shared->folder();
    // A script in a folder only its owner may enter, as a build below /root is.
    const fs::path private_dir = folder / "private";
    fs::create_directory(private_dir);
    fs::permissions(private_dir, fs::perms::owner_all);
    std::ofstream(private_dir / "hello.sh") << "#!/bin/sh\necho hello\n";
    const auto copy = shared->add(private_dir / "hello.sh");
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->parent_path(), folder);
    for (const fs::path& p : {folder, *copy}) {
      // stat runs on both the folder and the copy, since another user needs to enter the one and
      // read the other.
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
    }
    // Switching to another user needs root, so other accounts check the mode bits alone.
    if (::geteuid() == 0) {
      const auto ran =
          run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy->string()});
      ASSERT_TRUE(ran) << ran.error();
      EXPECT_EQ(ran->out, "hello\n") << ran->err;
    }
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tovina::testing
