// How WebKit draws pages on this machine, chosen once before GTK and WebKit start.
//
// WebKit draws through the GPU by default. Without a GPU render node the only GL there is Mesa's
// software rasteriser: WebKit then loads it into the UI and web processes, compiles its shaders
// on the CPU and sends every frame through it, which more than doubles the time to the first
// frame of a page and its memory. There its own CPU drawing is the faster path. With a render
// node WebKit's defaults stand; a setting the user made in the environment always stands.
//
// Threads: call on the main thread before any other thread reads the environment (it sets
// variables that WebKit reads when its first web context starts).
#pragma once

#include <filesystem>

namespace tovina::webview::gtk {

// Whether `dri_dir` (normally /dev/dri) offers a render node (renderD*), the device through
// which WebKit would draw on a GPU.
bool has_render_node(const std::filesystem::path& dri_dir);

// Without a render node in `dri_dir`: WebKit draws on the CPU, without its GPU renderer and
// without compositing through GL (each variable only when the environment does not set it).
void choose_rendering(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace tovina::webview::gtk
