// Every version the shell reports is the one the build was configured with (TOVINA_VERSION).
// CI configures one build with a version other than the project's, where a second source of
// the version shows up as a failure here.
#include <gtest/gtest.h>

#include <string>

#include "manifest/context.h"
#include "update/update_checker.h"
#include "webview/core_commands.h"

namespace tovina {
namespace {

TEST(Version, EveryReportedVersionIsTheConfiguredOne) {
  const std::string configured = TOVINA_VERSION_SETTING;
  auto ctx = manifest::build_context_for(false);
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->package.version, configured);
  EXPECT_EQ(ctx->config.version, configured);
  EXPECT_EQ(webview::kShellVersion, configured);
  EXPECT_EQ(update::user_agent(), "tovina-desktop-updater/" + configured);
}

}  // namespace
}  // namespace tovina
