// Plain values of the webview layer that code outside it describes or stores: the window
// definition, the origin of a calling page and the window icon. This header includes nothing
// of the layer (and no library; the origin's kind is the private scheme's), so the manifest can
// build these values without depending on the layer's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/scheme.h"

namespace tovina::webview {

// A window definition: the keys of the manifest's window definition, or a window made by code.
// Sizes and positions are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // a page inside the application, or an absolute URL
  bool create = true;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true, focus = true, focusable = true, decorations = true, shadow = true;
  bool transparent = false, always_on_top = false, always_on_bottom = false;
  bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
  bool hidden_title = false, accept_first_mouse = false;
  bool drag_drop_enabled = true;
  bool incognito = false, zoom_hotkeys_enabled = false, javascript_disabled = false;
  bool use_https_scheme = false;
  bool allow_link_preview = true, browser_accelerator_keys = true;
  std::optional<std::string> devtools_setting;  // not set: the shell's default
};

using OriginKind = content::OriginKind;
struct Origin {
  OriginKind kind = OriginKind::Remote;
  std::string url;  // the calling document's URL
};

// A window icon as pixels.
struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // 8 bits per channel, row by row
};

}  // namespace tovina::webview
