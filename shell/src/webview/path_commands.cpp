/*
 * Answers a page's calls about paths: joining, resolving, splitting and finding well-known
 * folders. Each handler reads its arguments from the call, works on the path as text, and returns
 * JSON or a failure with its reason. Handlers that build a path pass it through normalized(),
 * while those that take one apart first drop trailing separators. base_directory() turns a folder
 * name into a path for resolve_directory().
 */
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/user_folders/user_folders.h"
#include "webview/arguments.h"
#include "webview/core_handlers.h"

namespace tovina::webview::core_handlers {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& p) {
  return p.generic_string();
}

// Lexical normalization without a trailing separator ("/a/b/" → "/a/b", "" → ".").
std::string normalized(const fs::path& p) {
  // Normalizing keeps one trailing separator, which the loop removes; the size check keeps the
  // root "/" whole.
  std::string s = text_of(p.lexically_normal());
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

// An unset, empty or relative value counts as absent, so a result is always an absolute path.
std::optional<fs::path> env_dir(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// From the path read at start-up: after an update, /proc/self/exe names the moved-away file.
std::optional<fs::path> executable_dir(const App& app) {
  const fs::path& exe = app.executable_path();
  if (exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

// Three kinds of name are told apart: "temp" and "appConfig" return directly, "executable" and
// "resource" may leave `dir` empty and reach the failure at the end, and the rest are looked up in
// the table.
Result<fs::path> base_directory(App& app, const std::string& name) {
  const std::string& id = app.description().identifier;
  std::optional<fs::path> dir;
  if (name == "temp") return env_dir("TMPDIR").value_or(fs::path("/tmp"));
  if (name == "executable" || name == "resource") {
    dir = executable_dir(app);
  } else if (name == "appConfig") {
    return app.app_config_dir();
  } else {
    // The user's folders, and the shell's own folder (named by its identifier) in some.
    using user_folders::Folder;
    // `own` appends the application's identifier and `below` a further folder, in that order. With
    // a data folder of /home/u/.local/share and the identifier com.tovina.desktop, "appLog" gives
    // /home/u/.local/share/com.tovina.desktop/logs.
    struct UserBase {
      Folder folder;
      bool own = false;
      const char* below = "";
    };
    static const std::map<std::string, UserBase, std::less<>> kUserBases = {
        {"home", {Folder::Home}},
        {"config", {Folder::Config}},
        {"data", {Folder::Data}},
        {"localData", {Folder::Data}},
        {"cache", {Folder::Cache}},
        {"runtime", {Folder::Runtime}},
        {"appData", {Folder::Data, true}},
        {"appLocalData", {Folder::Data, true}},
        {"appCache", {Folder::Cache, true}},
        {"appLog", {Folder::Data, true, "logs"}},
    };
    const auto it = kUserBases.find(name);
    if (it == kUserBases.end()) return fail("unknown base directory " + name);
    fs::path found = TOVINA_TRY(user_folders::find(it->second.folder));
    if (it->second.own) found /= id;
    if (*it->second.below != '\0') found /= it->second.below;
    return found;
  }
  if (!dir) return fail("the " + name + " directory is not available");
  return *dir;
}

// The last component of a path, with trailing separators ignored.
fs::path without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return fs::path(path);
}

}  // namespace

// Paths of a page are file-system paths of this machine, read lexically: nothing is touched.
Result<Json> path_join(App&, std::string_view cmd, const Invoke& call) {
  // Appending an absolute part replaces what came before: "a", "/b", "c" gives "/b/c". An empty
  // list gives ".".
  const auto parts = TOVINA_TRY(string_list_arg(call, cmd, "paths"));
  fs::path p;
  for (const auto& part : parts) p /= part;
  return Json(normalized(p));
}

Result<Json> path_resolve(App&, std::string_view cmd, const Invoke& call) {
  const auto parts = TOVINA_TRY(string_list_arg(call, cmd, "paths"));
  std::error_code ec;
  // The working directory is only the starting point: relative parts extend it, and an absolute
  // part discards it. The error code form reports a failure here instead of throwing.
  fs::path p = fs::current_path(ec);
  if (ec) return fail("the current directory cannot be determined: " + ec.message());
  for (const auto& part : parts) p /= part;
  return Json(normalized(p));
}

Result<Json> resolve_directory(App& app, std::string_view cmd, const Invoke& call) {
  const auto directory = TOVINA_TRY(string_arg(call, cmd, "directory"));
  const auto below = TOVINA_TRY(optional_string_arg(call, cmd, "path"));
  fs::path base = TOVINA_TRY(base_directory(app, directory));
  if (below && !below->empty()) {
    // Appending an absolute path would replace the base directory altogether, so it is refused
    // first.
    if (fs::path(*below).is_absolute()) return fail("path " + *below + " is not relative");
    base /= *below;
  }
  return Json(normalized(base));
}

Result<Json> resolve_external_bin(App& app, std::string_view cmd, const Invoke& call) {
  const auto name = TOVINA_TRY(string_arg(call, cmd, "path"));
  // An empty name would give the folder itself, and an absolute one would replace it.
  if (name.empty() || fs::path(name).is_absolute()) {
    return fail("path " + name + " does not name a program beside the shell");
  }
  auto dir = executable_dir(app);
  if (!dir) return fail("the shell's own folder cannot be determined");
  return Json(normalized(*dir / name));
}

Result<Json> is_absolute(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  return Json(fs::path(path).is_absolute());
}

Result<Json> normalize(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  return Json(path.empty() ? std::string(".") : normalized(path));
}

Result<Json> basename(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  // "/a/b.txt/" gives "b.txt", whereas "/" and an empty path have no file name and fail below.
  std::string base = without_trailing_separators(path).filename().string();
  if (base.empty()) return fail("path " + path + " has no last component");
  const auto ext = TOVINA_TRY(optional_string_arg(call, cmd, "ext"));
  // The suffix is cut only from a longer name, so the result is never empty: "b.txt" with ".txt"
  // gives "b", but ".txt" stays ".txt".
  if (ext && base.size() > ext->size() && base.ends_with(*ext)) {
    base.resize(base.size() - ext->size());
  }
  return Json(base);
}

Result<Json> dirname(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  // "/a/b/" gives "/a", and "/" is its own parent; a bare name such as "a" has none and fails.
  const fs::path parent = without_trailing_separators(path).parent_path();
  if (parent.empty()) return fail("path " + path + " has no parent directory");
  return Json(text_of(parent));
}

Result<Json> extname(App&, std::string_view cmd, const Invoke& call) {
  const std::string path = TOVINA_TRY(string_arg(call, cmd, "path"));
  const std::string ext = without_trailing_separators(path).filename().extension().string();
  // A lone dot is no extension, so "a." fails, as does ".profile", whose leading dot belongs to
  // the name. "a.tar.gz" gives "gz", without the dot.
  if (ext.size() < 2) return fail("path " + path + " has no extension");
  return Json(ext.substr(1));
}

}  // namespace tovina::webview::core_handlers
