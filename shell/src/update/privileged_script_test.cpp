/*
 * Pins the generated install scripts in two ways. Two tests compare the whole Linux and macOS
 * texts with literals, so a change to a command, its options, the order or the quoting shows up,
 * and a third checks the second layer of quoting, for AppleScript. The last one runs the Linux
 * script with /bin/sh on real folders whose names look like options and checks what is left on
 * disk.
 */
#include "update/privileged_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/subprocess.h"

namespace tovina::update {
namespace {

namespace fs = std::filesystem;

// The apostrophe in the bundle name makes the quoting visible: the quote is closed, an escaped
// apostrophe is added and the quote is opened again, giving '/opt/Tovina'\''s app'. In the
// helper's path, /tovina-swap follows the closing quote directly, and the shell joins both into
// one word.
TEST(PrivilegedScript, LinuxTextRunsTheInstalledHelperAfterTakingTheBundlesOwner) {
  EXPECT_EQ(linux_install_script("/tmp/.tovina-updated-abc123", "/opt/Tovina's app",
                                 "/opt/Tovina's app (previous version)"),
            "f() { /bin/rm -rf -- '/tmp/.tovina-updated-abc123'; exit 1; }; "
            "g() { [ -e '/opt/Tovina'\\''s app' ] || /bin/mv -T -- "
            "'/opt/Tovina'\\''s app (previous version)' '/opt/Tovina'\\''s app'; f; }; "
            "trap g HUP INT TERM; "
            "/bin/chown -R -P -h --reference='/opt/Tovina'\\''s app' -- "
            "'/tmp/.tovina-updated-abc123' || f; "
            "r=$('/opt/Tovina'\\''s app'/tovina-swap '/tmp/.tovina-updated-abc123' "
            "'/opt/Tovina'\\''s app' 2>/dev/null); "
            "case \"$r\" in "
            "swapped) /bin/rm -rf -- '/tmp/.tovina-updated-abc123'; exit 0;; "
            "failed) [ -d '/opt/Tovina'\\''s app' ] || f; "
            "/bin/rm -rf -- '/opt/Tovina'\\''s app (previous version)'; "
            "/bin/mv -T -- '/opt/Tovina'\\''s app' "
            "'/opt/Tovina'\\''s app (previous version)' || f; "
            "if /bin/mv -T -- '/tmp/.tovina-updated-abc123' '/opt/Tovina'\\''s app'; "
            "then /bin/rm -rf -- '/opt/Tovina'\\''s app (previous version)'; exit 0; fi; "
            "/bin/mv -T -- '/opt/Tovina'\\''s app (previous version)' '/opt/Tovina'\\''s app'; "
            "f;; "
            "*) f;; "
            "esac");
}

// Unlike the Linux text, this one reads the owner into "$o" with stat before chown and calls mv
// without -T. The JavaScript holds no single quote, so one pair of quotes around it is enough.
TEST(PrivilegedScript, MacTextSwapsWithJavaScriptForAutomation) {
  EXPECT_EQ(kMacSwapJavaScript,
            "function run(argv){ObjC.import(\"stdio\");"
            "return $.renamex_np(argv[0],argv[1],2)==0?\"swapped\":\"failed\"}");
  EXPECT_EQ(macos_install_script("/private/var/folders/T/.tovina-updated-abc123",
                                 "/Applications/Tovina Desktop.app",
                                 "/Applications/Tovina Desktop (previous version).app"),
            "f() { /bin/rm -rf -- '/private/var/folders/T/.tovina-updated-abc123'; exit 1; }; "
            "g() { [ -e '/Applications/Tovina Desktop.app' ] || /bin/mv -- "
            "'/Applications/Tovina Desktop (previous version).app' "
            "'/Applications/Tovina Desktop.app'; f; }; trap g HUP INT TERM; "
            "o=$(/usr/bin/stat -f %u:%g -- '/Applications/Tovina Desktop.app') || f; "
            "/usr/sbin/chown -R -P -h \"$o\" -- '/private/var/folders/T/.tovina-updated-abc123' "
            "|| f; "
            "r=$(/usr/bin/osascript -l JavaScript -e 'function run(argv){ObjC.import(\"stdio\");"
            "return $.renamex_np(argv[0],argv[1],2)==0?\"swapped\":\"failed\"}' "
            "'/private/var/folders/T/.tovina-updated-abc123' '/Applications/Tovina Desktop.app' "
            "2>/dev/null); "
            "case \"$r\" in "
            "swapped) /bin/rm -rf -- '/private/var/folders/T/.tovina-updated-abc123'; exit 0;; "
            "failed) [ -d '/Applications/Tovina Desktop.app' ] || f; "
            "/bin/rm -rf -- '/Applications/Tovina Desktop (previous version).app'; "
            "/bin/mv -- '/Applications/Tovina Desktop.app' "
            "'/Applications/Tovina Desktop (previous version).app' || f; "
            "if /bin/mv -- '/private/var/folders/T/.tovina-updated-abc123' "
            "'/Applications/Tovina Desktop.app'; "
            "then /bin/rm -rf -- '/Applications/Tovina Desktop (previous version).app'; "
            "exit 0; fi; "
            "/bin/mv -- '/Applications/Tovina Desktop (previous version).app' "
            "'/Applications/Tovina Desktop.app'; f;; "
            "*) f;; "
            "esac");
}

// The bundle name here is T"x\y.app. Shell single quotes leave its quote and backslash alone;
// applescript_string then puts a backslash before each, so the text searched for is
// '/A/T\"x\\y.app' once the C++ escapes are read.
TEST(PrivilegedScript, MacAdministratorSourceQuotesTheScriptForAppleScript) {
  const std::string script = macos_install_script("/t/n", "/A/T\"x\\y.app", "/t/c/b");
  const std::string source = macos_administrator_source(script);
  // A search with rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(source.rfind("do shell script \"f() { /bin/rm -rf -- '/t/n'; exit 1; }; g() { ", 0), 0u)
      << source;
  EXPECT_NE(source.find("'/A/T\\\"x\\\\y.app'"), std::string::npos) << source;
  EXPECT_NE(source.find("ObjC.import(\\\"stdio\\\")"), std::string::npos) << source;
  EXPECT_TRUE(source.ends_with("esac\" with administrator privileges")) << source;
}

// Paths that look like options stay operands: run the script itself, without elevation, on
// relative names in a scratch folder.
TEST(PrivilegedScript, LinuxScriptTreatsPathsThatLookLikeOptionsAsPaths) {
  char tmpl[] = "/tmp/tovina-script-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  for (const char* name : {"-rf", "--reference=x", "-T"}) fs::create_directory(dir / name);
  std::ofstream(dir / "-rf" / "marker") << "new";
  std::ofstream(dir / "--reference=x" / "marker") << "old";
  fs::copy_file(TOVINA_SWAP_HELPER, dir / "--reference=x" / "tovina-swap");

  // NEW is -rf, CURRENT is --reference=x and BACKUP is -T/b. The names stay relative because an
  // absolute path begins with a slash and could not be mistaken for an option; cd makes them
  // resolve in the scratch folder. Both folders have the same owner, so the chown step needs no
  // root.
  const std::string script =
      "cd '" + dir.string() + "' && " + linux_install_script("-rf", "--reference=x", "-T/b");
  const auto ran = testing::run({"/bin/sh", "-c", script}, "");
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code(), 0) << ran->err;

  std::ifstream in(dir / "--reference=x" / "marker");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // These checks hold whether the helper prints "swapped" or "failed": either way the new marker
  // ends up under --reference=x and -rf is gone. The folder -T stays, since the script only ever
  // names b inside it.
  EXPECT_EQ(content, "new");
  EXPECT_FALSE(fs::exists(dir / "-rf"));
  EXPECT_TRUE(fs::is_directory(dir / "-T"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovina::update
