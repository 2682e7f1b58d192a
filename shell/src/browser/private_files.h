// Folders and files only their user may read: the website data (cookies, storage), the
// caches and the single-instance claim. Modes are set when an entry is made and tightened
// when it exists with more, so nothing depends on the process's umask.
//
// Threads: any; these are plain file-system calls.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>

#include "common/result.h"

namespace tovina::webview {

// Makes `folder` and its missing parents with mode 0700; an existing `folder` that is wider
// is tightened to 0700 (its parents are left as they are). Fails when `folder` is not a
// folder of this user (a file, a symlink, another owner).
Result<void> ensure_private_folder(const std::filesystem::path& folder);

// Makes `file` empty with mode 0600 unless it exists; an existing one is tightened to 0600.
// Never follows a symlink and never truncates.
Result<void> ensure_private_file(const std::filesystem::path& file);

// Tightens what lies below `root`, without following symlinks: folders to 0700 at most,
// everything else to 0600 at most (an executable bit of a file is dropped too). Returns how
// many entries it changed.
int tighten_tree(const std::filesystem::path& root);

// Tightens the trees once: when `marker` is missing, walks each root, then makes `marker`
// (empty, 0600). Returns whether it walked. Meant for data made before the process mask
// below was set; once the marker exists nothing of it is walked again.
bool tighten_trees_once(const std::filesystem::path& marker,
                        std::initializer_list<std::filesystem::path> roots);

// Sets the process's file-creation mask to 077, so that what this process and the processes
// it starts from now on make (WebKit's storage, caches, cookies' journals) is only its user's
// from the start. Call before any helper process is started; later calls keep the first
// mask. Not thread-safe with other umask users: call from the main thread at start-up.
void make_new_files_private();

// The mode for files made for the user to use as their own (a finished download): 0666
// without the bits of the mask the process had before make_new_files_private.
mode_t user_file_mode();

// While it lives, the process's mask is the user's own again, for the programs started meanwhile
// (the desktop's application for a file or address, the relaunched shell): they write the
// user's files as the user's other programs do, not with the shell's 077. Main thread only;
// around a call that starts a process and returns.
class UserMaskForChildren {
 public:
  UserMaskForChildren();
  ~UserMaskForChildren();
  UserMaskForChildren(const UserMaskForChildren&) = delete;
  UserMaskForChildren& operator=(const UserMaskForChildren&) = delete;

 private:
  mode_t shell_mask_;
};

}  // namespace tovina::webview
