// Test and benchmark support: runs other programs (looked up in PATH, no shell) as child
// processes, with their standard streams on pipes, /dev/null or this process's own.
//
// For tests only. Pipe ends this process keeps are close-on-exec, so a child started from
// another thread does not hold them open. The caller owns the returned descriptors and the
// child (wait for it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::testing {

enum class Stream {
  inherit,  // this process's own
  pipe,     // a pipe whose other end comes back in Child
  null,     // /dev/null
};

struct SpawnOptions {
  Stream in = Stream::inherit;
  Stream out = Stream::pipe;
  Stream err = Stream::pipe;
};

struct Child {
  int pid = -1;
  int in = -1;   // write end of its standard input, when that is a pipe; otherwise -1
  int out = -1;  // read end of its standard output, when that is a pipe; otherwise -1
  int err = -1;  // read end of its standard error, when that is a pipe; otherwise -1
};

// Starts argv[0] with the arguments. Fails, with nothing left open, when a pipe cannot be made
// or the program cannot be started ("<program>: <reason>").
Result<Child> spawn(const std::vector<std::string>& argv, SpawnOptions options = {});

// Waits for the child to end (retrying on interruption); its status as waitpid gives it.
Result<int> wait_for(int pid);

struct Finished {
  int wait_status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
  // The exit code, or -1 when the program did not exit normally.
  int exit_code() const;
};

// Runs the program to its end and collects both output streams. With `input`, the bytes are
// its standard input (nothing: an empty one); without, it shares this process's. Fails only
// when it cannot be started or waited for; any exit status is a result.
Result<Finished> run(const std::vector<std::string>& argv,
                     std::optional<std::string_view> input = std::nullopt);

}  // namespace tovina::testing
