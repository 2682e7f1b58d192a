#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "update/engine.h"

namespace tovina::update {
namespace {

// In a folder of its own: the executable's folder is WebKit's extensions folder, whose every
// module each web process loads.
constexpr char kModule[] = "engine/libtovina-update-engine.so";

// The module beside this very executable, opened (not loaded) before main runs: by full path
// from the executable's own folder, never found through the environment or the working
// folder, and held open, so what is loaded later is this build's module even after an update
// has replaced the bundle folder.
struct HeldModule {
  int fd = -1;
  std::string failure;

  HeldModule() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      failure = "cannot read the executable's path: " + ec.message();
      return;
    }
    const std::filesystem::path path = self.parent_path() / kModule;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failure = "cannot open " + path.string() + ": " + std::strerror(errno);
  }
};

const HeldModule held;

Result<const UpdateEngine*> load() {
  if (held.fd < 0) return fail("The update engine could not be loaded: " + held.failure);
  const std::string path = "/proc/self/fd/" + std::to_string(held.fd);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return fail(std::string("The update engine could not be loaded: ") + dlerror());
  using Entry = const UpdateEngine* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "tovina_update_engine"));
  if (entry == nullptr)
    return fail(std::string("The update engine could not be loaded: ") + dlerror());
  return entry();
}

}  // namespace

Result<const UpdateEngine*> update_engine() {
  // Loaded once; dlopen and the static's initialisation are both safe across threads.
  static const Result<const UpdateEngine*> engine = load();
  return engine;
}

}  // namespace tovina::update
