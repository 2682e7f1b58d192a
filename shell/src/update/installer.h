// Replaces the installed bundle with the content of a verified update package: unpacks it
// into a work folder on the bundle's own file system, checks that it is the announced program
// and flushes it to disk, exchanges it with the bundle, falls back to plain moves (the old
// bundle first to "<name> (previous version)" beside the bundle, so a crash between the two
// moves never leaves it only in a temporary folder) and then to a privileged move, after which
// what is at the bundle path decides the outcome.
//
// Threads: install() blocks on the file system (and, in the privileged step, on the user);
// call it from a worker thread. remove_stale_work_folders() blocks too; it is meant for
// start-up, before any install can run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.h"
#include "update/durable.h"
#include "update/file_moves.h"

namespace tovina::update {

// Prefixes of the two work folders, each followed by six random characters. Nothing else is
// ever removed from a work base.
inline constexpr std::string_view kCurrentAppPrefix = "tovina-installed-";
inline constexpr std::string_view kUpdatedAppPrefix = "tovina-unpacking-";
static_assert(kCurrentAppPrefix.size() == 17 && kUpdatedAppPrefix.size() == 17);

// The texts of the installer's own failures; everything else is the operating system's or
// the archive reader's text.
inline constexpr std::string_view kNotSameMountText =
    "temp directory is not on the same mount point as the app";
inline constexpr std::string_view kPrivilegedMoveFailedText =
    "Failed to move the new app into place";
inline constexpr std::string_view kInstallCancelledText = "The update was cancelled";

// The one seam over the moves; the defaults are the real calls. Each returns 0 or an errno.
struct FileSystemOps {
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> exchange =
      exchange_paths;
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename =
      rename_path;
};

// Moves `updated` to `bundle` with administrator rights, the old bundle going by way of
// `previous` (the previous-version name beside the bundle); fails when the user refuses or the
// moves fail.
using PrivilegedMove = std::function<Result<void>(const std::filesystem::path& updated,
                                                  const std::filesystem::path& bundle,
                                                  const std::filesystem::path& previous)>;

// Every member has an initializer, so `{.privileged = ..., .cancel = ...}` leaves the rest at
// their defaults without a missing-initializer warning.
struct InstallOptions {
  FileSystemOps fs = {};           // real calls by default
  PrivilegedMove privileged = {};  // empty: a permission failure ends in kPrivilegedMoveFailedText
  std::optional<std::filesystem::path> temp_dir = {};  // default: $TMPDIR, else /tmp
  // Checked before unpacking and before the moves start (kInstallCancelledText); once the
  // moves have started they are finished.
  const std::atomic<bool>* cancel = nullptr;
  // How the unpacked tree is put on disk before it is moved into place (durable.h); the
  // bundle's parent folder is flushed after the moves whatever this says, except for none.
  // syncfs by default: on the installer benchmark it costs a sixth of an fsync per file.
  Flush flush = Flush::file_system;
};

// Installs the package (gzip-compressed tar, one top folder holding the bundle) at `bundle`.
// Before anything moves, the unpacked tree must prove it is the announced program
// (bundle_proof.h, `version`); otherwise its work folders go and the bundle stays. On success the
// new bundle is at `bundle`, the old one is gone and no work folder remains. On failure the bundle
// is unchanged, except when the moves failed half-way and the bundle could not be put back: then
// the text is "failed to install the update and to restore the previous app, which was left at
// {path}".
Result<void> install(std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
                     std::string_view version, const InstallOptions& options = {});

// Removes stale work folders with our prefixes, older than `older_than`, in the candidates
// for the bundle's work base; called once at start-up. Errors are ignored. Nothing is removed
// while the bundle path holds no program, since a work folder may then hold the only copy. The
// caller makes sure no install of another process is running on these folders.
void remove_stale_work_folders(const std::filesystem::path& bundle,
                               std::filesystem::file_time_type older_than);

}  // namespace tovina::update
