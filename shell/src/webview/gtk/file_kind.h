// Whether a saved file is one the desktop would run rather than show: a launcher (.desktop), a
// script, an executable or an installable program, judged as the desktop judges it (its content
// type by name and by content, through GIO) and by its executable bit.
//
// Threads: any; reads the start of the file.
#pragma once

#include <filesystem>

namespace tovina::webview::gtk {

bool runs_a_program(const std::filesystem::path& file);

}  // namespace tovina::webview::gtk
