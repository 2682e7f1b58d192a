#include "update/installer.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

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

std::optional<fs::path> home_folder(const InstallOptions& options) {
  if (options.home) return options.home;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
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
  if (posix_spawnp(&pid, "touch", &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

class Installation {
 public:
  Installation(const fs::path& bundle, const InstallOptions& options)
      : bundle_(tidy_bundle_path(bundle)), options_(options) {}

  ~Installation() {
    if (!current_app_.empty() && !keep_current_app_) remove_tree(current_app_);
    if (!updated_app_.empty()) remove_tree(updated_app_);
  }

  Result<void> run(std::span<const std::uint8_t> package) {
    struct stat st;
    if (::lstat(bundle_.c_str(), &st) != 0) return fail(os_error_text(errno));
    fs::path base = TOVINA_TRY(
        choose_work_base(bundle_, st.st_dev, work_base_candidates(bundle_, options_.temp_dir)));
    current_app_ = TOVINA_TRY(make_work_folder(base, kCurrentAppPrefix));
    updated_app_ = TOVINA_TRY(make_work_folder(base, kUpdatedAppPrefix));
    backup_ = current_app_ / "current_app";

    if (cancelled(options_)) return fail(kInstallCancelledText);
    TOVINA_TRY(unpack_package(package, updated_app_));
    if (::chmod(updated_app_.c_str(), 0755) != 0) return fail(os_error_text(errno));
    if (cancelled(options_)) return fail(kInstallCancelledText);

    TOVINA_TRY(move_into_place());
    touch(bundle_);
    return {};
  }

 private:
  Result<void> move_into_place() {
    int err = options_.fs.exchange(updated_app_, bundle_);
    if (err == 0) return {};
    if (!permission_denied(err)) {
      err = options_.fs.rename(bundle_, backup_);
      if (err == 0) {
        err = options_.fs.rename(updated_app_, bundle_);
        if (err == 0) return {};
        options_.fs.rename(backup_, bundle_);
      }
      if (!permission_denied(err)) return keep_previous(os_error_text(err));
    }
    if (options_.privileged && options_.privileged(updated_app_, bundle_, backup_)) return {};
    return keep_previous(std::string(kPrivilegedMoveFailedText));
  }

  // After a failed replacement: when the bundle path is empty and the backup holds the
  // previous bundle, puts that somewhere the user can find it and says where.
  std::unexpected<std::string> keep_previous(const std::string& failure) {
    if (exists_no_follow(bundle_) || !exists_no_follow(backup_)) return fail(failure);
    std::string name = previous_version_name(bundle_);
    std::vector<fs::path> places = {bundle_.parent_path() / name};
    if (auto home = home_folder(options_)) places.push_back(*home / name);
    for (const fs::path& place : places) {
      if (exists_no_follow(place)) continue;
      if (options_.fs.rename(backup_, place) == 0) return left_at(place);
    }
    keep_current_app_ = true;
    return left_at(backup_);
  }

  static std::unexpected<std::string> left_at(const fs::path& place) {
    return fail("failed to install the update and to restore the previous app, which was left at " +
                place.string());
  }

  fs::path bundle_;
  const InstallOptions& options_;
  fs::path current_app_;
  fs::path updated_app_;
  fs::path backup_;
  bool keep_current_app_ = false;
};

}  // namespace

Result<void> install(std::span<const std::uint8_t> package, const fs::path& bundle,
                     const InstallOptions& options) {
  return Installation(bundle, options).run(package);
}

}  // namespace tovina::update
