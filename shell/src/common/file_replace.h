// Replacing a small file whole, so that a full disk, a crash or a power cut leaves either the
// old contents or the new ones under the name, never a truncated or partly written file.
//
// The bytes go to a temporary file beside the target (same folder, so the rename stays on one
// file system), which is flushed to disk, renamed over the target, and then the folder is
// flushed so the rename itself survives a power cut. The new file has `mode` (0600 unless
// given).
//
// Threads: any. Blocks on the disk. Not a lock: two writers of the same file at once each
// replace it whole, the later rename wins.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tovina {

// Fails with the system's text ("{description} (os error {number})") of the first step that
// failed; the target is then left as it was (unless only the final folder flush failed, after
// the new contents were already in place) and no temporary file is left behind. A target that
// is a folder fails with "Is a directory"; the folder must exist.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          mode_t mode = 0600);

}  // namespace tovina
