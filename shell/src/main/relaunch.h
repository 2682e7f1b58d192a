// What a relaunch needs from the process's start: the executable path, the arguments and the
// environment as they were when the process began, and starting them again, detached.
//
// Threads: capture_start() once, on the main thread, before any other thread runs;
// start_detached() from the thread that ends the process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tovina::main {

struct StartState {
  std::filesystem::path executable;  // /proc/self/exe as read at start
  std::vector<std::string> argv;     // program name first
  std::vector<std::string> environment;
};

// Reads the executable path and the command line from /proc/self and copies the environment.
// Fails with the operating system's text.
Result<StartState> capture_start();

// Starts the executable with the arguments and environment in a new session (setsid), with
// standard input, output and error on /dev/null and no other descriptor inherited. Does not
// wait for it. Fails with the operating system's text.
Result<void> start_detached(const StartState& start);

}  // namespace tovina::main
