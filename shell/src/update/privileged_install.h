// The privileged step of the install: when the user's own rights cannot replace the bundle,
// the elevating program (TOVINA_ELEVATE_PROGRAM, "pkexec" by default) runs the privileged
// install script (privileged_script.h) as root with /bin/sh -c.
//
// Threads: blocks until the script has ended, including the time the user takes to answer
// the password prompt; call it on a worker thread. pkexec asks through the desktop's polkit
// agent, a separate process, so nothing has to be handed to the user-interface thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tovina::update {

// Moves `updated` into place at `bundle` as root, the old bundle passing through `backup`.
// All three paths must be absolute and valid UTF-8 (the script would otherwise name other
// files); a path that is not fails without running anything. Any ending of the elevating
// program other than status 0 fails: pkexec's 126 (the prompt was dismissed) and 127 (not
// authorized), a program that cannot be started, a failed script step; the text names the
// status and the program's error output. Matches PrivilegedMove in installer.h.
Result<void> move_into_place_with_privileges(const std::filesystem::path& updated,
                                             const std::filesystem::path& bundle,
                                             const std::filesystem::path& backup);

// The same with another elevating program: `elevator` is its argv, to which "/bin/sh", "-c"
// and the script are appended; its first element is looked up in PATH.
Result<void> move_into_place_with(const std::vector<std::string>& elevator,
                                  const std::filesystem::path& updated,
                                  const std::filesystem::path& bundle,
                                  const std::filesystem::path& backup);

}  // namespace tovina::update
