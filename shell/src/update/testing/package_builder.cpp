/*
 * Turns a list of entry descriptions into a gzip-compressed pax archive held in memory. The small
 * factories fill in common kinds of entry; build_package writes each one as a header followed by
 * its content, if it has some, and libarchive hands the compressed bytes to append, which collects
 * them in the output vector. Paths and link targets are passed on without checks, so a test can
 * describe a hostile package.
 */
#include "update/testing/package_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>

namespace tovina::update::testing {
namespace {

[[noreturn]] void die(archive* a) {
  std::fprintf(stderr, "libarchive: %s\n", archive_error_string(a));
  std::abort();
}

// Returning the full length tells libarchive that the whole block was taken.
la_ssize_t append(archive*, void* client, const void* buffer, size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(client);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  out->insert(out->end(), bytes, bytes + length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

PackageEntry folder(std::string path, mode_t mode) {
  PackageEntry e;
  e.path = std::move(path);
  e.type = S_IFDIR;
  e.mode = mode;
  return e;
}

PackageEntry file(std::string path, std::string content, mode_t mode) {
  PackageEntry e;
  e.path = std::move(path);
  e.mode = mode;
  e.content = std::move(content);
  return e;
}

PackageEntry symlink(std::string path, std::string target) {
  PackageEntry e;
  e.path = std::move(path);
  e.type = S_IFLNK;
  e.mode = 0777;
  e.target = std::move(target);
  return e;
}

std::string program_script(const std::string& version) {
  return "#!/bin/sh\necho 'Tovina Desktop " + version + "'\n";
}

PackageEntry program(const std::string& top, const std::string& version) {
  return file(top + "/tovina-desktop", program_script(version), 0755);
}

std::vector<std::uint8_t> build_package(const std::vector<PackageEntry>& entries) {
  std::vector<std::uint8_t> out;
  archive* a = archive_write_new();
  // Restricted pax adds extended headers only where the plain tar header cannot hold an entry. A
  // last-block size of 1 turns off padding, so the output ends with the gzip data.
  if (archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
      archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
      archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK) {
    die(a);
  }
  for (const PackageEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, e.mtime, 0);
    archive_entry_set_uid(entry, 1234);
    archive_entry_set_gid(entry, 1234);
    if (!e.hard_link.empty()) archive_entry_set_hardlink(entry, e.hard_link.c_str());
    if (e.type == S_IFLNK) archive_entry_set_symlink(entry, e.target.c_str());
    if (e.type == S_IFCHR || e.type == S_IFBLK) archive_entry_set_rdev(entry, makedev(1, 3));
    // Only a regular file that is not a hard link carries data; content set on another kind is
    // ignored. The size goes into the header, ahead of the bytes, so it must be 0 for those
    // entries.
    bool has_data = e.type == S_IFREG && e.hard_link.empty();
    archive_entry_set_size(entry, has_data ? static_cast<la_int64_t>(e.content.size()) : 0);
    // Comparing with ARCHIVE_OK makes a mere libarchive warning fatal too.
    if (archive_write_header(a, entry) != ARCHIVE_OK) die(a);
    if (has_data && !e.content.empty() &&
        archive_write_data(a, e.content.data(), e.content.size()) < 0) {
      die(a);
    }
    archive_entry_free(entry);
  }
  // Closing flushes the remaining compressed bytes through append, so `out` is complete only after
  // this call.
  if (archive_write_close(a) != ARCHIVE_OK) die(a);
  archive_write_free(a);
  return out;
}

}  // namespace tovina::update::testing
