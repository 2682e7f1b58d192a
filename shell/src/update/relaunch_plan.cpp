/*
 * Computes the command lines for a relaunch without starting anything. The executable's path is
 * split upwards into MacOS, Contents and bundle folders; the reader is called just for a path of
 * that shape, and its answer picks the second step.
 */
#include "update/relaunch_plan.h"

namespace tovina::update {
namespace {

std::vector<std::string> with_arguments(std::vector<std::string> argv,
                                        const std::vector<std::string>& arguments) {
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

std::vector<RelaunchStep> relaunch_steps(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments,
                                         const BundleExecutableReader& read_executable) {
  const RelaunchStep own{RelaunchStep::Kind::own_executable,
                         with_arguments({executable.string()}, arguments)};
  const auto macos = executable.parent_path();
  const auto contents = macos.parent_path();
  const auto bundle = contents.parent_path();
  // The names are compared case-sensitively. For Contents/MacOS/tovina the bundle path is empty,
  // so there is nothing to hand to the launcher and the path counts as outside a bundle.
  const bool in_bundle = macos.filename() == "MacOS" && contents.filename() == "Contents" &&
                         !bundle.empty() && bundle != contents;
  if (!in_bundle) return {own};

  std::vector<RelaunchStep> steps{
      {RelaunchStep::Kind::system_launcher,
       with_arguments({"/usr/bin/open", "-n", "-g", bundle.string(), "--args"}, arguments)}};
  // Calling an empty std::function would throw, so a missing reader is treated like a plist
  // without the name.
  if (const auto name = read_executable ? read_executable(contents / "Info.plist") : std::nullopt) {
    steps.push_back({RelaunchStep::Kind::bundle_executable,
                     with_arguments({(macos / *name).string()}, arguments)});
  } else {
    steps.push_back(own);
  }
  return steps;
}

}  // namespace tovina::update
