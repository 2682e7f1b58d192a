// A variant of the shell that cannot start its context thread: the address space is limited to
// little more than the process already uses, so an 8 MiB stack cannot be mapped.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "main/run_main.h"

int main() {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlimit limit{used + 4 * 1024 * 1024, used + 4 * 1024 * 1024};
  if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  return tovina::main::run_main([] { return tovina::manifest::build_context(); });
}
