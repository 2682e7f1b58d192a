/*
 * Makes files and folders owner-only by clearing mode bits, never by adding any. The two ensure
 * functions create an entry or narrow an existing one and report failures; the tree walk narrows
 * what it can and only counts. The umask functions share g_user_mask, the mask found by the first
 * make_new_files_private call, which user_file_mode and UserMaskForChildren read later. Umask and
 * both globals belong to the whole process.
 */
#include "browser/private_files.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tovina::webview {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string os_failure(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + os_error_text(err);
}

// Tries the folder itself first and climbs only on ENOENT: for a/b/c with only a present, c fails,
// b is made, then c is tried again. EEXIST counts as success whatever the entry is;
// ensure_private_folder checks its type afterwards.
Result<void> make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), kFolderMode) == 0) return {};
  const int err = errno;
  if (err == EEXIST) return {};
  if (err == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
    TOVINA_TRY(make_folder(folder.parent_path()));
    // EEXIST here means that another process made the folder in between.
    if (::mkdir(folder.c_str(), kFolderMode) == 0 || errno == EEXIST) return {};
    return fail(os_failure("cannot create the folder", folder, errno));
  }
  return fail(os_failure("cannot create the folder", folder, err));
}

// The mask the process started with, or -1 before make_new_files_private.
int g_user_mask = -1;

int tighten_entry(const char* path, const struct stat* st, int type, struct FTW*);
int g_changed = 0;  // nftw offers no user data; tighten_tree is not re-entered

int tighten_entry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_SL || type == FTW_SLN) return 0;
  if (st->st_uid != ::geteuid()) return 0;
  const mode_t limit = S_ISDIR(st->st_mode) ? kFolderMode : kFileMode;
  const mode_t mode = st->st_mode & 07777;
  // Only excess bits trigger a change: a file with 0755 becomes 0600, while one with 0400 stays as
  // it is. A failed chmod is not counted, and the 0 returned below keeps nftw walking.
  if ((mode & ~limit) != 0 && ::fchmodat(AT_FDCWD, path, mode & limit, 0) == 0) ++g_changed;
  return 0;
}

}  // namespace

Result<void> ensure_private_folder(const std::filesystem::path& folder) {
  TOVINA_TRY(make_folder(folder));
  struct stat st {};
  // lstat looks at the entry itself, so a symlink to a folder fails the S_ISDIR check.
  if (::lstat(folder.c_str(), &st) != 0) return fail(os_failure("cannot read", folder, errno));
  if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  if ((st.st_mode & 07777 & ~kFolderMode) != 0 &&
      ::chmod(folder.c_str(), st.st_mode & kFolderMode) != 0) {
    return fail(os_failure("cannot restrict", folder, errno));
  }
  return {};
}

Result<void> ensure_private_file(const std::filesystem::path& file) {
  // O_NOFOLLOW makes a symlink fail, and O_NONBLOCK keeps a FIFO from blocking the open until a
  // writer comes. Type check and chmod then use the descriptor, so both concern the same file even
  // if the path is replaced meanwhile.
  const int fd =
      ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kFileMode);
  if (fd < 0) return fail(os_failure("cannot open", file, errno));
  struct stat st {};
  Result<void> out;
  if (::fstat(fd, &st) != 0) {
    out = fail(os_failure("cannot read", file, errno));
  } else if (!S_ISREG(st.st_mode)) {
    out = fail(file.string() + " is not a file");
  } else if ((st.st_mode & 07777 & ~kFileMode) != 0 && ::fchmod(fd, st.st_mode & kFileMode) != 0) {
    out = fail(os_failure("cannot restrict", file, errno));
  }
  ::close(fd);
  return out;
}

// nftw reports the root itself too, so a root that is too wide is narrowed and counted.
int tighten_tree(const std::filesystem::path& root) {
  g_changed = 0;
  ::nftw(root.c_str(), tighten_entry, 16, FTW_PHYS);
  return g_changed;
}

bool tighten_trees_once(const std::filesystem::path& marker,
                        std::initializer_list<std::filesystem::path> roots) {
  struct stat st {};
  if (::lstat(marker.c_str(), &st) == 0) return false;
  // The marker is made after the walks, so a run that is cut short walks again next time.
  for (const auto& root : roots) (void)tighten_tree(root);
  (void)ensure_private_file(marker);
  return true;
}

void make_new_files_private() {
  const mode_t before = ::umask(077);
  if (g_user_mask < 0) g_user_mask = static_cast<int>(before);
}

// umask sets and returns in one call: the user's mask comes into force and the shell's is saved
// for the destructor. With a user mask of 022, a child creating a file with 0666 gets 0644.
UserMaskForChildren::UserMaskForChildren()
    : shell_mask_(::umask(g_user_mask >= 0 ? static_cast<mode_t>(g_user_mask) : 022)) {
  // Without make_new_files_private the mask was never changed: put it back as it was.
  if (g_user_mask < 0) ::umask(shell_mask_);
}

UserMaskForChildren::~UserMaskForChildren() {
  ::umask(shell_mask_);
}

mode_t user_file_mode() {
  if (g_user_mask >= 0) return 0666 & ~static_cast<mode_t>(g_user_mask);
  // The mask can only be read by setting another one, hence the second call that puts it back.
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace tovina::webview
