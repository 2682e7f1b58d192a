/*
 * Looks for a GPU render node and, when there is none, sets two environment variables that turn
 * WebKit's GPU drawing off.
 */
#include "webview/gtk/rendering.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tovina::webview::gtk {

bool has_render_node(const std::filesystem::path& dri_dir) {
  // A missing or unreadable folder sets `ec` instead of throwing, and so counts as having no node.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

void choose_rendering(const std::filesystem::path& dri_dir) {
  if (has_render_node(dri_dir)) return;
  // The last argument 0 leaves a value the user set.
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace tovina::webview::gtk
