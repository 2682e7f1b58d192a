#include "update/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "update/bundle_proof.h"
#include "update/package_unpacker.h"
#include "update/work_folders.h"

extern char** environ;

namespace tovina::update {
namespace fs = std::filesystem;
namespace {

bool exists_no_follow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool cancelled(const InstallOptions& options) {
  return options.cancel && options.cancel->load();
}

bool permission_denied(int err) {
  return err == EACCES || err == EPERM;
}

// "Tovina.app" -> "Tovina (previous version).app"; "tovina-desktop" -> "tovina-desktop
// (previous version)".
std::string previous_version_name(const fs::path& bundle) {
  fs::path name = bundle.filename();
  std::string stem = name.stem().string();
  std::string extension = name.extension().string();
  return stem + " (previous version)" + extension;
}

// Tells the desktop the bundle changed; whatever happens is ignored.
void touch(const fs::path& bundle) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::string program = "touch";
  std::string path = bundle.string();
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = 0;
  // A nonzero return means no child was started, so there is nothing to reap. The loop repeats a
  // wait that a signal interrupted.
  if (posix_spawnp(&pid, "touch", &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

// Which folder is at a path: the marker by which the installer tells, after a step it does
// not control, whether the old bundle, the new one or nothing is at the bundle path.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

class Installation {
 public:
  Installation(const fs::path& bundle, const InstallOptions& options)
      : bundle_(tidy_bundle_path(bundle)),
        previous_(bundle_.parent_path() / previous_version_name(bundle_)),
        options_(options) {}

  ~Installation() {
    if (!current_app_.empty()) remove_tree(current_app_);
    if (!updated_app_.empty()) remove_tree(updated_app_);
  }

  Result<void> run(std::span<const std::uint8_t> package, std::string_view version) {
    struct stat st;
    if (::lstat(bundle_.c_str(), &st) != 0) return fail(os_error_text(errno));
    old_ = Identity{st.st_dev, st.st_ino};
    version_ = version;
    fs::path base = TOVINA_TRY(
        choose_work_base(bundle_, st.st_dev, work_base_candidates(bundle_, options_.temp_dir)));
    current_app_ = TOVINA_TRY(make_work_folder(base, kCurrentAppPrefix));
    updated_app_ = TOVINA_TRY(make_work_folder(base, kUpdatedAppPrefix));
    new_ = identity_of(updated_app_).value_or(Identity{});

    if (cancelled(options_)) return fail(kInstallCancelledText);
    TOVINA_TRY(unpack_package(package, updated_app_));
    if (::chmod(updated_app_.c_str(), 0755) != 0) return fail(os_error_text(errno));
    TOVINA_TRY(prove_bundle(updated_app_, version));
    // On disk before it becomes the bundle: a power cut after the moves would otherwise find
    // the moved folder's files empty.
    TOVINA_TRY(flush_tree(updated_app_, options_.flush));
    if (cancelled(options_)) return fail(kInstallCancelledText);

    TOVINA_TRY(move_into_place());
    // The moves themselves on disk before the old bundle is removed. The new bundle is in
    // place whatever the disk says now, so a failure here changes nothing of the outcome.
    if (options_.flush != Flush::none) (void)flush_folder(bundle_.parent_path());
    set_aside(previous_);
    touch(bundle_);
    return {};
  }

 private:
  Result<void> move_into_place() {
    int err = options_.fs.exchange(updated_app_, bundle_);
    if (err == 0) return {};
    if (!permission_denied(err)) {
      // Without the exchange, the old bundle waits under the previous-version name beside the
      // bundle path, never only in a temporary folder: a crash between the two moves leaves it
      // where the launcher puts it back from.
      set_aside(previous_);
      err = options_.fs.rename(bundle_, previous_);
      if (err == 0) {
        err = options_.fs.rename(updated_app_, bundle_);
        if (err == 0) return {};
        options_.fs.rename(previous_, bundle_);
      }
      if (!permission_denied(err)) return keep_previous(os_error_text(err));
    }
    if (!options_.privileged) return keep_previous(std::string(kPrivilegedMoveFailedText));
    const Result<void> outcome = options_.privileged(updated_app_, bundle_, previous_);
    return judge_privileged(outcome ? std::string() : outcome.error());
  }

  // The privileged step can be killed or can fail after it moved things: what is at the bundle
  // path decides, not what it answered.
  Result<void> judge_privileged(const std::string& reason) {
    const std::optional<Identity> at_bundle = identity_of(bundle_);
    if (at_bundle && *at_bundle == new_) return prove_bundle(bundle_, version_);
    std::string failure(kPrivilegedMoveFailedText);
    if (!reason.empty()) failure += ": " + reason;
    if (at_bundle && *at_bundle == old_) return fail(failure);
    return keep_previous(failure);
  }

  // After a failed replacement: when the bundle path is empty and the previous bundle waits
  // under its previous-version name, says where.
  std::unexpected<std::string> keep_previous(const std::string& failure) {
    if (exists_no_follow(bundle_) || !exists_no_follow(previous_)) return fail(failure);
    return fail("failed to install the update and to restore the previous app, which was left at " +
                previous_.string());
  }

  // Moves `path` into the current-app folder, which goes at the end: removed whole in one
  // rename, so no crash leaves a half-removed copy under a name the launcher restores from.
  // Only while the bundle path holds a bundle, since then `path` is not the only copy.
  void set_aside(const fs::path& path) {
    if (!exists_no_follow(path) || !exists_no_follow(bundle_)) return;
    options_.fs.rename(path, current_app_ / ("set-aside-" + std::to_string(++set_aside_)));
  }

  fs::path bundle_;
  fs::path previous_;
  const InstallOptions& options_;
  fs::path current_app_;
  fs::path updated_app_;
  Identity old_, new_;
  std::string version_;
  int set_aside_ = 0;
};

}  // namespace

Result<void> install(std::span<const std::uint8_t> package, const fs::path& bundle,
                     std::string_view version, const InstallOptions& options) {
  return Installation(bundle, options).run(package, version);
}

}  // namespace tovina::update
