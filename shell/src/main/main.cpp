// Tovina Desktop. Answers --help and --version without starting; --verbose adds debug lines to
// the log; other arguments are not read.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "main/options.h"
#include "main/run_main.h"
#include "manifest/build_values.h"
#include "platform/log/log.h"

namespace {

// A write that fails (a closed pipe, a full disk) is not success.
bool write_all(std::FILE* stream, const std::string& text) {
  if (text.empty()) return true;
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const tovina::main::OptionOutcome options =
      tovina::main::read_options(args, tovina::manifest::build_values::kVersion);
  if (!options.start) {
    const bool written = write_all(stdout, options.out);
    write_all(stderr, options.err);
    return written ? options.status : 1;
  }
  tovina::log::set_verbose(options.verbose);
  return tovina::main::run_main([] { return tovina::manifest::build_context(); });
}
