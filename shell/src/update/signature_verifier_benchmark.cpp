// Verifies one large package (256 MiB unless a size in MiB is given) signed by the minisign tool,
// prehashed and legacy, and prints throughput beside `minisign -V` on the same file, then peak
// memory. Run on demand:  signature_verifier_benchmark [MiB]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/minisign/minisign_tool.h"
#include "update/signature_verifier.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best time of each of two functions, run in alternation so that changing load on the machine
// hits both alike. Negative when a run fails.
template <class F, class G>
std::pair<double, double> best_of_alternating(int rounds, F f, G g) {
  // Start above any real duration, so the first round replaces both values.
  double best_f = 1e300, best_g = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (!f()) return {-1, -1};
    best_f = std::min(best_f, seconds_since(start));
    start = Clock::now();
    if (!g()) return {-1, -1};
    best_g = std::min(best_g, seconds_since(start));
  }
  return {best_f, best_g};
}

// On Linux ru_maxrss is in KiB. For RUSAGE_CHILDREN it is the largest single child that has been
// waited for, not the sum of them.
long max_rss_kib(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

bool write_file(const std::string& path, const void* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered bytes may reach the disk, and fail, only here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  // Shifting by 20 turns MiB into bytes: 256 becomes 268435456.
  const std::size_t size = mib << 20;
  auto tool = tovina::minisign::MinisignTool::create();
  if (!tool) {
    std::fprintf(stderr, "%s\n", tool.error().c_str());
    return 1;
  }
  std::vector<std::uint8_t> package(size);
  // A xorshift generator with a fixed start gives the same package on every run. The start must
  // not be zero, because shifts and xors of zero stay zero.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& b : package) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  const std::string path = tool->folder() + "/package.tar.gz";
  if (!write_file(path, package.data(), package.size())) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  // verify_package takes the key as Base64 of the whole key file, so the tool's text is encoded
  // once more here.
  const std::string pubkey = tovina::base64::encode(
      std::span(reinterpret_cast<const std::uint8_t*>(tool->public_key_text().value().data()),
                tool->public_key_text().value().size()));

  std::printf("package: %zu MiB\n", mib);
  for (bool legacy : {false, true}) {
    // The version in this trusted comment must agree with the "2.0.0" announced to verify_package
    // below, which is called with the signed version required.
    auto sig = tool->sign_file(path, legacy, "version:2.0.0\tfile:package.tar.gz");
    if (!sig) {
      std::fprintf(stderr, "%s\n", sig.error().c_str());
      return 1;
    }
    const std::string sig_path = path + (legacy ? ".legacy.minisig" : ".minisig");
    write_file(sig_path, sig->data(), sig->size());
    const std::string sig_b64 = tovina::base64::encode(
        std::span(reinterpret_cast<const std::uint8_t*>(sig->data()), sig->size()));

    std::string error;
    // Five rounds for each side. verify_package gets the bytes already in memory, while the tool
    // is given the path of the file. The first lambda keeps the error text because
    // best_of_alternating only learns whether a run succeeded.
    const auto [ours, theirs] = best_of_alternating(
        5,
        [&] {
          auto r = tovina::update::verify_package(pubkey, sig_b64, package, "2.0.0", true);
          if (!r) error = r.error();
          return r.has_value();
        },
        [&] { return tool->tool_verify(path, sig_path).has_value(); });
    // The text comes from verify_package alone, so it is empty when the tool's run was the one
    // that failed.
    if (ours < 0 || theirs < 0) {
      std::fprintf(stderr, "verification failed: %s\n", error.c_str());
      return 1;
    }
    std::printf("%-9s verify_package %8.1f MiB/s (%.3f s)   minisign -V %8.1f MiB/s (%.3f s)\n",
                legacy ? "legacy" : "prehashed", mib / ours, ours, mib / theirs, theirs);
  }
  // Read after both passes, so the peak covers the prehashed and the legacy form. A peak of 278528
  // KiB with a 256 MiB package is 272 MiB and prints as package + 16.0 MiB.
  const long self = max_rss_kib(RUSAGE_SELF);
  std::printf("peak memory (maxrss): %.1f MiB = package + %.1f MiB (goal: at most + 16 MiB)\n",
              self / 1024.0, self / 1024.0 - static_cast<double>(mib));
  std::printf("minisign -V peak memory (children maxrss): %.1f MiB\n",
              max_rss_kib(RUSAGE_CHILDREN) / 1024.0);
  return 0;
}
