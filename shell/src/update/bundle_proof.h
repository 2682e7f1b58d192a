// The check an unpacked update must pass before it may replace the installed bundle: it holds
// the program, and the program, run with --version, names itself and the announced version.
// A signed package that holds no app, or another release than the one announced, would
// otherwise replace a working shell with one that cannot start.
//
// Threads: blocks while the program runs (at most kProofTimeLimit); call it from a worker.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tovina::update {

// The program's file name inside the bundle.
inline constexpr std::string_view kProgramName = "tovina-desktop";

inline constexpr std::string_view kNoProgramText =
    "The update package holds no Tovina Desktop program";
inline constexpr std::chrono::seconds kProofTimeLimit{10};

// Runs `<bundle>/tovina-desktop --version` as the calling user, with standard input from
// /dev/null, no display and a minimal environment, for at most kProofTimeLimit; succeeds
// when it prints exactly "Tovina Desktop <version>". Fails with kNoProgramText when the file
// is missing or is not an executable regular file, "The updated program reports version X,
// not Y", or a text naming how the run failed.
Result<void> prove_bundle(const std::filesystem::path& bundle, std::string_view version);

}  // namespace tovina::update
