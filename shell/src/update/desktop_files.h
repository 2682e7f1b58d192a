// The desktop files of a per-user install follow its bundle: the bundle carries the launcher
// entry, the AppStream metainfo and the icons under share/ as the XDG tree has them, and after
// a self-update the first start of the new version copies them over the copies the install
// made in <prefix>/share (the bundle being <prefix>/lib/tovina-desktop). Only those copies,
// and only while they are the user's own files below the user's home folder: a system-wide or
// packaged install's files belong to its administrator or its package manager. The launcher
// entry keeps the Exec line of the installed copy, which names the installed launcher.
//
// Threads: blocks on the file system; call it from a worker.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace tovina::update {

// The files, relative to the bundle and to the prefix.
inline constexpr std::array<std::string_view, 5> kDesktopFiles = {
    "share/applications/tovina-desktop.desktop",
    "share/metainfo/com.tovina.desktop.metainfo.xml",
    "share/icons/hicolor/32x32/apps/tovina-desktop.png",
    "share/icons/hicolor/128x128/apps/tovina-desktop.png",
    "share/icons/hicolor/256x256/apps/tovina-desktop.png",
};

// Brings the install's copies up to the bundle's; returns how many files it rewrote. Each is
// replaced whole (written beside it, flushed, renamed over it); errors leave a file as it was.
int refresh_desktop_files(const std::filesystem::path& bundle, const std::filesystem::path& home);

}  // namespace tovina::update
