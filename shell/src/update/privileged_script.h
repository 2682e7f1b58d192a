// The texts of the privileged install script, run as administrator by /bin/sh when the
// bundle cannot be replaced with the user's own rights.
//
// Built from the updated-app folder (NEW), the bundle path (CURRENT) and the previous-version
// path beside it (BACKUP), each quoted with shell_single_quote; the script then:
//  1. gives NEW, recursively and without following links, the owner and group of CURRENT, so
//     a root-owned install never ends up holding files its user can write;
//  2. exchanges NEW and CURRENT with a helper that prints "swapped" or "failed": on Linux
//     CURRENT/tovina-swap, the helper of the installed bundle, never one from the
//     user-writable temporary folder;
//  3. "swapped": deletes NEW (now the old bundle) and ends with 0;
//     "failed": with CURRENT in place, deletes a BACKUP an earlier install left, moves CURRENT
//     to BACKUP, then NEW to CURRENT; if that fails, moves BACKUP back and ends with 1; after a
//     successful second move deletes BACKUP and ends with 0;
//     any other output: ends with 1.
// Every failure ending deletes NEW, which only root can do once it has changed owner; so does
// a hang-up, interrupt or termination signal, which also moves BACKUP back when CURRENT is
// empty. Every path is given after "--", and moves never move into an existing folder.
//
// Pure functions: safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovina::update {

// The helper's file name inside the bundle.
inline constexpr std::string_view kSwapHelperName = "tovina-swap";

// The script for Linux, one line for /bin/sh -c.
std::string linux_install_script(const std::filesystem::path& updated,
                                 const std::filesystem::path& bundle,
                                 const std::filesystem::path& backup);

// The JavaScript for Automation text that exchanges its two arguments with renamex_np and
// RENAME_SWAP (2); osascript prints the run handler's result, "swapped" or "failed".
extern const std::string_view kMacSwapJavaScript;

// The script for macOS: as above, with osascript and kMacSwapJavaScript as the helper.
std::string macos_install_script(const std::filesystem::path& updated,
                                 const std::filesystem::path& bundle,
                                 const std::filesystem::path& backup);

// The AppleScript source that runs the script as administrator:
// "do shell script {} with administrator privileges", {} the script as an AppleScript string.
std::string macos_administrator_source(std::string_view script);

}  // namespace tovina::update
