/*
 * Checks the thread that build_context_on_thread creates and the outcome it hands back. Builders
 * passed in by the tests run on that thread: one records the thread's stack size, name and id,
 * others fail, throw or return a marked context. The assertions run on the calling thread after
 * the call has returned.
 */
#include "main/run_main.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace tovina::main {
namespace {

// Written by the builder on the new thread and read by the test afterwards. No lock is needed,
// because build_context_on_thread joins the thread before it returns.
struct SeenOnThread {
  std::size_t stack_size = 0;
  std::string name;
  std::thread::id id;
};

ContextOutcome build_recording(SeenOnThread& seen) {
  return build_context_on_thread([&seen]() -> Result<manifest::Context> {
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the size is the one in effect and not the
    // one requested. If the query fails, stack_size stays 0 and the size check fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &seen.stack_size);
      pthread_attr_destroy(&attr);
    }
    // Linux limits a thread name to 15 characters and a NUL.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = name;
    seen.id = std::this_thread::get_id();
    return manifest::Context{};
  });
}

TEST(ContextThread, HasAnEightMebibyteStackEvenWhenTheDefaultIsSmaller) {
  // Threads default to the stack limit, commonly 8 MiB already: shrink the default so only an
  // explicit stack size passes.
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 1024 * 1024);
  // This default is process-wide and is not put back, so threads created later in this process
  // without an explicit size also get 1 MiB.
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  pthread_attr_destroy(&small);

  SeenOnThread seen;
  ContextOutcome outcome = build_recording(seen);
  ASSERT_EQ(outcome.kind, ContextOutcome::Kind::Built) << outcome.text;
  // 8 * 1024 * 1024 = 8388608. Falling back to the default would give 1048576.
  EXPECT_EQ(seen.stack_size, std::size_t{8388608});
}

TEST(ContextThread, IsNamedForWhatItDoesAndIsNotTheCaller) {
  SeenOnThread seen;
  ContextOutcome outcome = build_recording(seen);
  ASSERT_EQ(outcome.kind, ContextOutcome::Kind::Built);
  EXPECT_TRUE(outcome.context.has_value());
  EXPECT_EQ(seen.name, "ctx-generate");
  EXPECT_NE(seen.id, std::this_thread::get_id());
}

// An exception cannot pass through pthread_join to the caller, so it has to be caught on the
// thread and turned into text; the caller then sees the same kind as for a returned failure.
TEST(ContextThread, BuilderFailureAndThrowAreBothBuilderFailures) {
  ContextOutcome failed =
      build_context_on_thread([]() -> Result<manifest::Context> { return fail("bad version"); });
  EXPECT_EQ(failed.kind, ContextOutcome::Kind::BuilderFailed);
  EXPECT_EQ(failed.text, "bad version");
  // A failed build leaves the context empty, so kind must be checked before it is used.
  EXPECT_FALSE(failed.context.has_value());

  ContextOutcome thrown = build_context_on_thread(
      []() -> Result<manifest::Context> { throw std::runtime_error("boom"); });
  EXPECT_EQ(thrown.kind, ContextOutcome::Kind::BuilderFailed);
  EXPECT_EQ(thrown.text, "boom");
}

TEST(ContextThread, CarriesTheBuiltContextBack) {
  ContextOutcome outcome = build_context_on_thread([]() -> Result<manifest::Context> {
    manifest::Context c;
    // A value that a default context would not be expected to hold, so finding it shows that the
    // builder's own object came back.
    c.config.identifier = "com.example.carried";
    return c;
  });
  ASSERT_EQ(outcome.kind, ContextOutcome::Kind::Built);
  EXPECT_EQ(outcome.context->config.identifier, "com.example.carried");
}

}  // namespace
}  // namespace tovina::main
