// The process entry's work: assembles the application, builds its context on a thread of its
// own, builds the GTK application from both and runs its loop.
//
// Threads: call on the process's main thread, once. Writes only the start-up failures to
// standard error.
#pragma once

#include <filesystem>
#include <functional>

#include "common/result.h"
#include "manifest/context.h"

namespace tovina::main {

using ContextBuilder = std::function<Result<manifest::Context>()>;

// Exit statuses of the start-up failures.
inline constexpr int kContextFailureStatus = 101;
inline constexpr int kBuildFailureStatus = 1;

// Runs the whole process and returns its exit status: the loop's status, 101 when the context
// thread cannot start or the builder fails, 1 when the application cannot be built.
int run_main(const ContextBuilder& builder);

// How building the context on its own thread went.
struct ContextOutcome {
  enum class Kind { Built, ThreadFailed, BuilderFailed } kind = Kind::Built;
  std::optional<manifest::Context> context;  // when Built
  std::string text;                          // the reason otherwise
};

// Runs the builder on a new thread with an 8 MiB stack named "ctx-generate" and waits for it.
// A builder that fails or throws gives BuilderFailed with its text.
ContextOutcome build_context_on_thread(const ContextBuilder& builder);

// The executable's path as read at start (empty before run_main has read it).
const std::filesystem::path& executable_path();

}  // namespace tovina::main
