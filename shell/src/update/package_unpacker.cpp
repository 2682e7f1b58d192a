/*
 * Unpacks a gzip-compressed tar package from memory into a folder. `unpack_package` starts a
 * worker thread with a working folder of its own, where `Unpacker::run` takes the entries one by
 * one: drop the top component, check the type, record the path in `kinds_`, strip the special mode
 * bits, then write. The first refusal or error ends the run, and what earlier entries wrote stays
 * on disk for the caller to deal with.
 */
#include "update/package_unpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovina::update {
namespace {

enum class Kind { folder, file, link };

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::folder:
      return "a folder";
    case Kind::file:
      return "a file";
    case Kind::link:
      return "a symbolic link";
  }
  return "";
}

std::unexpected<std::string> refuse(std::string_view entry, std::string_view reason) {
  return fail("Refused update package entry \"" + std::string(entry) +
              "\": " + std::string(reason));
}

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string reader_text(archive* a) {
  const char* text = archive_error_string(a);
  if (text && *text) return text;
  return os_error_text(archive_errno(a) > 0 ? archive_errno(a) : EIO);
}

// A write on disk that failed: the operating system's text when there is an errno; the
// writer's own refusals (for example a symbolic link on the way) carry none.
std::string writer_text(archive* a) {
  if (archive_errno(a) > 0) return os_error_text(archive_errno(a));
  const char* text = archive_error_string(a);
  return text && *text ? text : "Failed to unpack the update package";
}

struct Source {
  std::span<const std::uint8_t> data;
  std::size_t offset = 0;
};

// libarchive calls this for more input and takes 0 bytes as the end. The buffer points straight
// into the package, without a copy, so the span must stay valid for the whole run.
la_ssize_t read_slice(archive*, void* client, const void** buffer) {
  auto* source = static_cast<Source*>(client);
  std::size_t n = std::min(kUnpackReadSize, source->data.size() - source->offset);
  *buffer = source->data.data() + source->offset;
  source->offset += n;
  return static_cast<la_ssize_t>(n);
}

// The entry's path below the top folder, with empty and "." components dropped; nullopt for
// the top folder itself.
Result<std::optional<std::vector<std::string>>> remaining_components(std::string_view raw) {
  if (raw.empty()) return refuse(raw, "no path");
  if (raw.front() == '/') return refuse(raw, "absolute path");
  // Everything up to the first slash is dropped: "app/./lib//a" gives {"lib", "a"}, and "app" or
  // "app/" gives nullopt. "app//a" is refused, since what remains starts with a slash.
  std::size_t slash = raw.find('/');
  std::string_view rest = slash == std::string_view::npos ? "" : raw.substr(slash + 1);
  if (!rest.empty() && rest.front() == '/') return refuse(raw, "absolute path");
  std::vector<std::string> parts;
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse(raw, "parent-folder (..) component");
    parts.emplace_back(part);
  }
  if (parts.empty()) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(std::move(parts));
}

Result<Kind> entry_kind(archive_entry* entry, std::string_view raw) {
  // Tested before the type, because a hard link is marked apart from it and one with a body can
  // report a regular file.
  if (archive_entry_hardlink(entry) != nullptr) return refuse(raw, "hard link");
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return Kind::folder;
    case AE_IFREG:
      return Kind::file;
    case AE_IFLNK:
      return Kind::link;
    case AE_IFCHR:
      return refuse(raw, "character device");
    case AE_IFBLK:
      return refuse(raw, "block device");
    case AE_IFIFO:
      return refuse(raw, "FIFO");
    case AE_IFSOCK:
      return refuse(raw, "socket");
    default:
      return refuse(raw, "unsupported entry type");
  }
}

class Unpacker {
 public:
  Result<void> run(std::span<const std::uint8_t> package) {
    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    std::unique_ptr<archive, WriteFree> disk(archive_write_disk_new());
    if (!reader || !disk) return fail(os_error_text(ENOMEM));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Owners are never restored: a package must not hand files to another user.
    archive_write_disk_set_options(
        disk.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    Source source{package};
    if (archive_read_open(reader.get(), &source, nullptr, read_slice, nullptr) != ARCHIVE_OK) {
      return fail(reader_text(reader.get()));
    }
    std::size_t unpacked = 0;
    for (;;) {
      archive_entry* entry = nullptr;
      int r = archive_read_next_header(reader.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      // libarchive's codes fall as they get worse, so a warning passes here and a failure ends the
      // run. `write_entry` is stricter and stops at a warning too.
      if (r < ARCHIVE_WARN) return fail(reader_text(reader.get()));
      const char* name = archive_entry_pathname(entry);
      std::string raw = name ? name : "";
      auto parts = TOVINA_TRY(remaining_components(raw));
      Kind kind = TOVINA_TRY(entry_kind(entry, raw));
      if (!parts) {
        if (kind == Kind::folder) continue;  // the top folder: the destination itself
        return refuse(raw, "no path inside the top folder");
      }
      // Comes before the write, so an entry that clashes with an earlier one is refused before it
      // touches the disk.
      std::string path = TOVINA_TRY(claim(*parts, kind, raw));
      archive_entry_copy_pathname(entry, path.c_str());
      // The permission value also carries the setuid, setgid and sticky bits; 04755 becomes 0755.
      archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
      TOVINA_TRY(write_entry(reader.get(), disk.get(), entry, kind));
      ++unpacked;
    }
    // Folder times and modes are set here, after their content.
    if (archive_write_close(disk.get()) != ARCHIVE_OK) return fail(writer_text(disk.get()));
    // The count includes folders and links, so this is reached when the package is empty or holds
    // just its top folder.
    if (unpacked == 0) return fail("The update package holds no files");
    return {};
  }

 private:
  // Records the entry's path and its folders; refuses what would build on or replace an
  // earlier entry of another kind.
  Result<std::string> claim(const std::vector<std::string>& parts, Kind kind,
                            std::string_view raw) {
    std::string path;
    // For "share/deep/a" this records "share" and "share/deep" as folders and the last part with
    // its own kind. A repeated path of the same kind passes, so a folder's entry may follow its
    // content.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) path += '/';
      path += parts[i];
      bool last = i + 1 == parts.size();
      auto [it, fresh] = kinds_.try_emplace(path, last ? kind : Kind::folder);
      if (fresh) continue;
      // After a link "current", an entry "current/x" would land wherever the link points, so a
      // link may not serve as a folder.
      if (!last && it->second == Kind::link) {
        return refuse(raw, "writes through the symbolic link \"" + path + "\"");
      }
      if (!last && it->second == Kind::file) {
        return refuse(raw, "lies inside \"" + path + "\", which an earlier entry made a file");
      }
      if (last && it->second != kind) {
        return refuse(raw, std::string(kind_name(kind)) + " where an earlier entry made " +
                               std::string(kind_name(it->second)));
      }
    }
    return path;
  }

  static Result<void> write_entry(archive* reader, archive* disk, archive_entry* entry, Kind kind) {
    if (archive_write_header(disk, entry) != ARCHIVE_OK) return fail(writer_text(disk));
    if (kind == Kind::file) {
      // Blocks come with their offset, so the gaps of a sparse file keep their place.
      for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return fail(reader_text(reader));
        if (archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK) {
          return fail(writer_text(disk));
        }
      }
    }
    if (archive_write_finish_entry(disk) != ARCHIVE_OK) return fail(writer_text(disk));
    return {};
  }

  // Keys are the cleaned paths, so "app/lib/a" and "app/./lib/a" share one. The map covers one
  // package, as each call of `unpack_package` makes a new `Unpacker`.
  std::unordered_map<std::string, Kind> kinds_;
};

}  // namespace

Result<void> unpack_package(std::span<const std::uint8_t> package,
                            const std::filesystem::path& destination) {
  Result<void> outcome = fail("Failed to unpack the update package");
  try {
    // The writer works relative to the working folder (so its refusals of absolute paths
    // apply); this thread gets a working folder of its own for it.
    std::thread worker([&] {
      // An exception that leaves a thread's function ends the process, so it becomes an outcome
      // here; the outer handler covers a thread that cannot be started.
      try {
        // The order matters: threads share one working folder until `unshare`, so an earlier
        // `chdir` would move the whole process.
        if (::unshare(CLONE_FS) != 0 || ::chdir(destination.c_str()) != 0) {
          outcome = fail(os_error_text(errno));
          return;
        }
        outcome = Unpacker().run(package);
      } catch (const std::exception& e) {
        outcome = fail(e.what());
      }
    });
    // The worker writes `outcome` without a lock; the join makes that write visible here and keeps
    // the captured references alive until it is done.
    worker.join();
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  }
  return outcome;
}

}  // namespace tovina::update
