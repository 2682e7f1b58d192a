// Which program a relaunch starts, decided from the running executable's path.
//
// An executable inside a macOS bundle (".../<bundle>/Contents/MacOS/<exe>") is relaunched
// through the system's application launcher, `/usr/bin/open -n -g <bundle> --args ...`; when
// that cannot be started or exits with a status other than 0, by starting
// Contents/MacOS/<CFBundleExecutable> of Info.plist, or, without such a string, the running
// executable. Any other executable (every Linux build) is started again by its own path.
//
// Pure: the only input it reads is through the given reader. Safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovina::update {

struct RelaunchStep {
  enum class Kind {
    system_launcher,    // wait for it; status 0 ends the relaunch, anything else: next step
    bundle_executable,  // the bundle's Info.plist executable; standard streams on nothing
    own_executable,     // the running executable's path
  };
  Kind kind;
  std::vector<std::string> argv;  // the program first

  friend bool operator==(const RelaunchStep&, const RelaunchStep&) = default;
};

// Reads `CFBundleExecutable` from the Info.plist file at the given path.
using BundleExecutableReader =
    std::function<std::optional<std::string>(const std::filesystem::path& info_plist)>;

// The steps in the order to try them: one step outside a bundle, two inside one (the
// launcher, then the start that follows its failure). `arguments` are the command-line
// arguments the shell was started with, without the program name.
std::vector<RelaunchStep> relaunch_steps(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments,
                                         const BundleExecutableReader& read_executable);

}  // namespace tovina::update
