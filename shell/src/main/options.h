// The process's own command-line options: --help and --version, answered before anything
// else starts, so they need no display; and --verbose, which adds debug lines to the log. Arguments
// that are not options are left to the shell, which reads none.
//
// Threads: pure; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovina::main {

// Exit status when an option is not one of ours.
inline constexpr int kUsageStatus = 2;

struct OptionOutcome {
  bool start = true;     // no option answered: start the shell
  int status = 0;        // the exit status when not starting
  std::string out;       // for standard output
  std::string err;       // for standard error: one line
  bool verbose = false;  // --verbose was given (when starting)
};

// Reads the arguments after the program name, left to right: the first option that answers
// or is refused decides; --verbose only marks the start.
// "--" ends the options; "-" alone is an operand, as for getopt.
OptionOutcome read_options(std::span<const std::string_view> args, std::string_view version);

}  // namespace tovina::main
