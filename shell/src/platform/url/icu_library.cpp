#include "platform/url/icu_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

#include <charconv>
#include <set>
#include <string>
#include <string_view>

namespace tovina::url::detail {
namespace {

constexpr std::string_view kSoname = "libicuuc.so.";
// Versions probed when none is in the process or its library folders, newest first: ICU 50 came out
// in 2012; at two releases a year the top of the range lasts for decades.
constexpr int kNewestProbed = 199;
constexpr int kOldestProbed = 50;

// The N of a loaded object named ".../libicuuc.so.N" (or the file's own "libicuuc.so.N.x"), or 0.
int version_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!name.starts_with(kSoname)) return 0;
  const std::string_view digits = name.substr(kSoname.size());
  int n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  const bool whole = end == digits.data() + digits.size() || *end == '.';
  return ec == std::errc{} && whole ? n : 0;
}

struct Loaded {
  int icu = 0;                    // an ICU already in the process
  std::set<std::string> folders;  // where the loaded libraries come from
};

Loaded loaded() {
  Loaded found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& out = *static_cast<Loaded*>(data);
        const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        if (const int n = version_of(path); n != 0 && out.icu == 0) out.icu = n;
        if (const auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0)
          out.folders.emplace(path.substr(0, slash));
        return 0;
      },
      &found);
  return found;
}

// The ICU versions installed beside the libraries already loaded (the system's library
// folder), newest first.
std::set<int, std::greater<>> installed_versions(const std::set<std::string>& folders) {
  std::set<int, std::greater<>> versions;
  for (const auto& folder : folders) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent* entry = readdir(dir))
      if (const int n = version_of(entry->d_name); n != 0) versions.insert(n);
    closedir(dir);
  }
  return versions;
}

// ICU builds normally rename every function with the version's suffix; a build configured
// without renaming has the plain names.
template <typename F>
bool resolve(void* handle, int version, const char* name, F& out) {
  void* symbol = dlsym(handle, (std::string(name) + "_" + std::to_string(version)).c_str());
  if (!symbol) symbol = dlsym(handle, name);
  out = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

tovina::Result<IcuLibrary> load(int version) {
  const std::string soname = std::string(kSoname) + std::to_string(version);
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(soname + " could not be loaded");
  // Never closed: converters made from it live until their threads end.
  IcuLibrary lib;
  lib.version = version;
  const bool complete = resolve(handle, version, "uidna_openUTS46", lib.open_uts46) &&
                        resolve(handle, version, "uidna_close", lib.close) &&
                        resolve(handle, version, "uidna_nameToASCII_UTF8", lib.name_to_ascii) &&
                        resolve(handle, version, "uidna_nameToUnicodeUTF8", lib.name_to_unicode) &&
                        resolve(handle, version, "u_charDirection", lib.char_direction);
  if (!complete) return fail(soname + " lacks the UTS #46 functions");
  return lib;
}

tovina::Result<IcuLibrary> find() {
  const Loaded in_process = loaded();
  if (in_process.icu != 0) return load(in_process.icu);
  for (const int n : installed_versions(in_process.folders))
    if (auto lib = load(n)) return lib;
  // Elsewhere on the loader's path: probe the sonames themselves.
  for (int n = kNewestProbed; n >= kOldestProbed; --n)
    if (auto lib = load(n)) return lib;
  return fail("international domain names need the system's ICU library (" + std::string(kSoname) +
              "N), and none was found");
}

}  // namespace

const tovina::Result<IcuLibrary>& icu_library() {
  static const tovina::Result<IcuLibrary> lib = find();
  return lib;
}

}  // namespace tovina::url::detail
