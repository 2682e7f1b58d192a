/*
 * Exercises spawn, wait_for and run against real programs such as sh, cat and wc, which must be in
 * PATH. The run cases check collected output, input larger than a pipe, abnormal ends and start
 * failures; the spawn cases check the refusal of an empty command and drive the pipes by hand.
 */
#include "common/testing/subprocess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace tovina::testing {
namespace {

TEST(Subprocess, RunCollectsBothStreamsAndTheExitCode) {
  auto done = run({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->out, "out");
  EXPECT_EQ(done->err, "err");
  EXPECT_EQ(done->exit_code(), 3);
}

TEST(Subprocess, RunFeedsTheInputAndEndsIt) {
  // More than a pipe holds, so writing and reading have to take turns.
  const std::string input(256 * 1024, 'x');
  auto done = run({"cat"}, input);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->out.size(), input.size());
  EXPECT_EQ(done->out, input);
  EXPECT_EQ(done->exit_code(), 0);
}

TEST(Subprocess, ChildThatIgnoresItsInputStillEndsNormally) {
  const std::string input(1024 * 1024, 'x');
  // The shell exits without reading, so the 1 MiB cannot all be written; run must drop the rest
  // and still return the exit code.
  auto done = run({"sh", "-c", "exit 4"}, input);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->exit_code(), 4);
}

TEST(Subprocess, EmptyInputIsAnEmptyStream) {
  auto done = run({"wc", "-c"}, "");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->out, "0\n");
}

TEST(Subprocess, KilledProgramHasNoExitCode) {
  // $$ is the shell's own process id, so it dies by signal and WIFEXITED is false.
  auto done = run({"sh", "-c", "kill -KILL $$"});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->exit_code(), -1);
}

TEST(Subprocess, MissingProgramNamesItAndTheReason) {
  auto done = run({"tovina-no-such-program"});
  ASSERT_FALSE(done);
  // rfind with position 0 matches only at the start, making this a prefix check.
  EXPECT_EQ(done.error().rfind("tovina-no-such-program: ", 0), 0u) << done.error();
  EXPECT_NE(done.error().find("(os error "), std::string::npos) << done.error();
}

TEST(Subprocess, NoProgramIsAFailure) {
  EXPECT_FALSE(spawn({}));
}

TEST(Subprocess, SpawnGivesOnlyThePipesAskedFor) {
  auto child = spawn({"sh", "-c", "read line; echo \"got $line\"; echo gone >&2"},
                     {.in = Stream::pipe, .out = Stream::pipe, .err = Stream::null});
  ASSERT_TRUE(child) << child.error();
  EXPECT_GE(child->in, 0);
  EXPECT_GE(child->out, 0);
  EXPECT_EQ(child->err, -1);
  ASSERT_EQ(write(child->in, "hi\n", 3), 3);
  close(child->in);
  std::string out;
  char buf[64];
  // read returns 0 once the child has exited and its write end is gone, which ends the loop.
  for (ssize_t n; (n = read(child->out, buf, sizeof buf)) > 0;) out.append(buf, n);
  close(child->out);
  auto status = wait_for(child->pid);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(out, "got hi\n");
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace tovina::testing
