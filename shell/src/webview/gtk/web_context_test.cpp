#include "webview/gtk/web_context.h"

#include <gtest/gtest.h>

namespace tovina::webview::gtk {
namespace {

std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>
web_process_memory_pressure_defaults() {
  return std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>(
      webkit_memory_pressure_settings_new());
}

// A third of WebKit's own limit (3 GB) is never reached by a page of the application, so nothing
// was given back while working; the shell's must be well within what a working day's web process
// holds, and must never end the page for its size.
TEST(WebContext, WebProcessesGiveMemoryBackWellBeforeWebKitsDefaultAndAreNeverEnded) {
  const auto settings = web_process_memory_pressure();
  ASSERT_NE(settings, nullptr);
  const guint limit = webkit_memory_pressure_settings_get_memory_limit(settings.get());
  const double conservative =
      webkit_memory_pressure_settings_get_conservative_threshold(settings.get());
  const double strict = webkit_memory_pressure_settings_get_strict_threshold(settings.get());
  const auto defaults = web_process_memory_pressure_defaults();
  EXPECT_LT(limit, webkit_memory_pressure_settings_get_memory_limit(defaults.get()));
  EXPECT_LE(limit * conservative, 256.0) << "caches dropped only above " << limit * conservative;
  EXPECT_LE(limit * strict, 400.0) << "collected only above " << limit * strict;
  EXPECT_LT(conservative, strict);
  EXPECT_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings.get()), 0.0);
}

}  // namespace
}  // namespace tovina::webview::gtk
