// The files of a download: a hidden temporary until it is complete, then one move into place
// that never replaces a file.
//
// Threads: blocking file operations, any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace tovina::webview::downloads {

// Creates the folder (and its parents) when missing.
Result<void> ensure_folder(const std::filesystem::path& folder);

// A path in `folder` with a fresh temporary name that no file has now. The file itself is
// not created: the writer creates it and refuses an existing one.
std::filesystem::path fresh_temporary_path(const std::filesystem::path& folder);

// Moves the complete file `temporary` into `folder` under `name`, or under the first of its
// numbered forms ("report (1).csv", ...) that no file has at the moment of the move; an
// existing file is never replaced. Returns the path it now has. On failure the temporary is
// left where it was.
Result<std::filesystem::path> place_download(const std::filesystem::path& temporary,
                                             const std::filesystem::path& folder,
                                             std::string_view name);

// Removes a temporary file; one that is already gone is no failure.
void remove_temporary(const std::filesystem::path& temporary);

// Removes temporaries with our prefix in the folder last written before `older_than`: what
// a shell that ended mid-download left.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::filesystem::file_time_type older_than);

}  // namespace tovina::webview::downloads
