#include "update/privileged_script.h"

#include "update/script_quoting.h"

namespace tovina::update {

const std::string_view kMacSwapJavaScript =
    "function run(argv){ObjC.import(\"stdio\");"
    "return $.renamex_np(argv[0],argv[1],2)==0?\"swapped\":\"failed\"}";

namespace {

struct Quoted {
  // The quoted paths of the new bundle, the installed bundle and the backup, in this order.
  std::string n, c, b;
};

Quoted quote(const std::filesystem::path& updated, const std::filesystem::path& bundle,
             const std::filesystem::path& backup) {
  return {shell_single_quote(updated.native()), shell_single_quote(bundle.native()),
          shell_single_quote(backup.native())};
}

// The failure ending, and the ending of a script that is stopped: NEW goes, and a bundle
// path left empty between the two moves gets the old bundle back. Shared by both systems.
std::string endings(const Quoted& q, std::string_view mv) {
  return "f() { /bin/rm -rf -- " + q.n + "; exit 1; }; g() { [ -e " + q.c + " ] || " +
         std::string(mv) + " -- " + q.b + " " + q.c + "; f; }; trap g HUP INT TERM; ";
}

// Steps 3 onwards, shared by both systems; `mv` is the move command with its options. A
// previous-version folder of an earlier install goes first, and only while the bundle is in
// place, so it is never the only copy.
std::string after_exchange(const Quoted& q, std::string_view mv) {
  const std::string m(mv);
  return "case \"$r\" in swapped) /bin/rm -rf -- " + q.n + "; exit 0;; failed) [ -d " + q.c +
         " ] || f; /bin/rm -rf -- " + q.b + "; " + m + " -- " + q.c + " " + q.b + " || f; if " + m +
         " -- " + q.n + " " + q.c + "; then /bin/rm -rf -- " + q.b + "; exit 0; fi; " + m + " -- " +
         q.b + " " + q.c + "; f;; *) f;; esac";
}

}  // namespace

std::string linux_install_script(const std::filesystem::path& updated,
                                 const std::filesystem::path& bundle,
                                 const std::filesystem::path& backup) {
  const Quoted q = quote(updated, bundle, backup);
  // The helper is named by the bundle path: root runs the installed bundle's own copy.
  return endings(q, "/bin/mv -T") + "/bin/chown -R -P -h --reference=" + q.c + " -- " + q.n +
         " || f; r=$(" + q.c + "/" + std::string(kSwapHelperName) + " " + q.n + " " + q.c +
         " 2>/dev/null); " + after_exchange(q, "/bin/mv -T");
}

std::string macos_install_script(const std::filesystem::path& updated,
                                 const std::filesystem::path& bundle,
                                 const std::filesystem::path& backup) {
  const Quoted q = quote(updated, bundle, backup);
  return endings(q, "/bin/mv") + "o=$(/usr/bin/stat -f %u:%g -- " + q.c +
         ") || f; /usr/sbin/chown -R -P -h \"$o\" -- " + q.n +
         " || f; r=$(/usr/bin/osascript -l JavaScript -e " +
         shell_single_quote(kMacSwapJavaScript) + " " + q.n + " " + q.c + " 2>/dev/null); " +
         after_exchange(q, "/bin/mv");
}

std::string macos_administrator_source(std::string_view script) {
  return "do shell script " + applescript_string(script) + " with administrator privileges";
}

}  // namespace tovina::update
