// Unpacks an update package (a gzip-compressed tar archive held in memory) into a folder.
//
// The first path component of every entry is dropped: the package holds one top folder,
// whose own name does not matter. Folders, regular files and symbolic links are made with
// their permission bits (setuid and setgid removed) and modification times; owners are not
// restored. An entry is refused, with a text naming it, when its path is absolute or has a
// `..` component, when it would be written through a symbolic link or inside a file made by
// an earlier entry, when it replaces an earlier entry of another kind, when it is a hard
// link, a device, a FIFO or a socket, or when only the top folder is left of its path and it
// is not a folder. A package with nothing in its top folder is refused too.
//
// Threads: blocks on the file system; safe from any thread (the work runs on a thread of its
// own with a private working folder, so the process's working folder is never changed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace tovina::update {

// Compressed data is handed to the decompressor in slices of this size.
inline constexpr std::size_t kUnpackReadSize = std::size_t{32} * 1024;

// `destination` must be an existing empty folder. On failure it may hold part of the
// package; the caller removes it. Failures: the refusal texts above, the archive reader's
// text, or the operating system's text for a write that failed.
Result<void> unpack_package(std::span<const std::uint8_t> package,
                            const std::filesystem::path& destination);

}  // namespace tovina::update
