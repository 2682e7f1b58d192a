// Reading an application bundle's Contents/Info.plist (binary or XML property list).
//
// Pure reads of one file: safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovina::update {

// The `CFBundleExecutable` string of the property list file, or nothing when the file cannot
// be read or parsed, is not a dictionary, or has no such string.
std::optional<std::string> read_bundle_executable(const std::filesystem::path& info_plist);

}  // namespace tovina::update
