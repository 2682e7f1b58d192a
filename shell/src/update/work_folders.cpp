#include "update/work_folders.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "update/bundle_proof.h"
#include "update/file_moves.h"
#include "update/installer.h"

namespace tovina::update {
namespace fs = std::filesystem;

fs::path tidy_bundle_path(const fs::path& bundle) {
  fs::path tidy = bundle.lexically_normal();
  if (tidy.has_relative_path() && tidy.filename().empty()) tidy = tidy.parent_path();
  return tidy;
}

std::vector<fs::path> work_base_candidates(const fs::path& bundle,
                                           const std::optional<fs::path>& temp_dir) {
  fs::path temp;
  if (temp_dir) {
    temp = *temp_dir;
  } else if (const char* env = std::getenv("TMPDIR"); env && *env) {
    temp = env;
  } else {
    temp = "/tmp";
  }
  return {temp, tidy_bundle_path(bundle).parent_path()};
}

namespace {

// Whether a folder made in `candidate` can be renamed into `parent`. EXDEV is checked by
// the kernel before any permission, so a refusal for rights still shows the same mount.
bool renames_into(const fs::path& candidate, const fs::path& parent) {
  auto probe = make_work_folder(candidate, kUpdatedAppPrefix);
  if (!probe) return true;
  fs::path target = parent / (std::string(kUpdatedAppPrefix) + random_suffix());
  int err = rename_no_replace(*probe, target);
  ::rmdir(err == 0 ? target.c_str() : probe->c_str());
  return err != EXDEV;
}

}  // namespace

Result<fs::path> choose_work_base(const fs::path& bundle, dev_t bundle_device,
                                  const std::vector<fs::path>& candidates) {
  fs::path parent = tidy_bundle_path(bundle).parent_path();
  for (const fs::path& candidate : candidates) {
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (st.st_dev != bundle_device) continue;
    if (renames_into(candidate, parent)) return candidate;
  }
  return fail(kNotSameMountText);
}

std::string random_suffix() {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    // EINTR is the only failure possible for six bytes once the pool is ready.
  }
  std::string suffix;
  // 256 = 4 * 62 + 8: the slight bias toward the first eight characters does not matter for
  // names that are made with O_EXCL semantics anyway.
  for (unsigned char b : bytes) suffix += alphabet[b % alphabet.size()];
  return suffix;
}

Result<fs::path> make_work_folder(const fs::path& base, std::string_view prefix) {
  for (int attempt = 0;; ++attempt) {
    fs::path folder = base / (std::string(prefix) + random_suffix());
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST || attempt == 16) return fail(os_error_text(errno));
  }
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return;
  // A read-only folder in the tree keeps its entries: open every folder up, then retry.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path, ec);
}

void remove_stale_work_folders(const fs::path& bundle, fs::file_time_type older_than) {
  // Without a bundle in place, a work folder may hold the only copy of one.
  struct stat program {};
  if (::stat((tidy_bundle_path(bundle) / kProgramName).c_str(), &program) != 0) return;
  for (const fs::path& base : work_base_candidates(bundle, std::nullopt)) {
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (!name.starts_with(kCurrentAppPrefix) && !name.starts_with(kUpdatedAppPrefix)) continue;
      // Only our own: a shared /tmp holds other users' (and, as root, everyone's) work folders.
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        continue;
      std::error_code entry_ec;
      fs::file_time_type modified = fs::last_write_time(it->path(), entry_ec);
      if (entry_ec || modified >= older_than) continue;
      remove_tree(it->path());
    }
  }
}

}  // namespace tovina::update
