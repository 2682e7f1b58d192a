// Peak memory of a package download that never ends, with this build's package cap: the
// transfer must stop at the cap and the process must not hold much more than the cap.
// Run on demand: build/shell/src/update/download_cap_benchmark
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/http/testing/test_server.h"
#include "update/downloader.h"

namespace {

// The process's peak resident size so far, from /proc/self/status (VmHWM), in KiB.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmHWM:") {
      in >> value;
      return value;
    }
    std::getline(in, key);
  }
  return -1;
}

}  // namespace

int main() {
  using namespace tovina;
  auto server = testing::TestServer::start();
  if (!server) {
    std::fprintf(stderr, "server: %s\n", server.error().c_str());
    return 1;
  }
  (*server)->set_routes({{"/endless", {{"status", 200}, {"endless", true}}}});
  update::AvailableUpdate u{.current_version = "0.1.0",
                            .version = "2.0.0",
                            .notes = {},
                            .pub_date = {},
                            .download_url = *url::parse((*server)->base_url() + "/endless"),
                            .signature = {},
                            .raw_json = {},
                            .headers = {},
                            .timeout = {},
                            .proxy = {},
                            .dangerous_accept_invalid_certs = false,
                            .dangerous_accept_invalid_hostnames = false,
                            .bundle_path = {},
                            .pubkey = {},
                            .require_signed_version = false};
  const long before = peak_kib();
  const auto start = std::chrono::steady_clock::now();
  auto r = update::download(
      u, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = peak_kib();
  std::printf("cap %s\nresult: %s\ntime %.2f s\npeak RSS before %.1f MiB, after %.1f MiB\n",
              update::size_text(update::kMaxPackageBytes).c_str(),
              r ? "accepted (unexpected)" : r.error().c_str(), seconds, before / 1024.0,
              after / 1024.0);
  return r ? 1 : 0;
}
