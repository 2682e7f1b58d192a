// Cost of answering one private-scheme request: every request decompresses its file afresh.
// Prints microseconds per request for each embedded file on one thread, and the wall time per
// request when several threads serve at once (lower than the first when serving scales).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "content/asset_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros_per_request(const std::string& uri, int requests, unsigned threads) {
  const auto& table = tovina::content::AssetTable::embedded();
  std::vector<std::thread> workers;
  std::vector<std::size_t> sizes(threads, 0);
  auto start = Clock::now();
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < requests; ++i) {
        sizes[t] += tovina::content::serve(table, uri, "tovina://localhost").body.size();
      }
    });
  }
  for (auto& w : workers) w.join();
  double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (*std::min_element(sizes.begin(), sizes.end()) == 0) std::printf("empty answer!\n");
  return elapsed / (static_cast<double>(requests) * threads);
}

}  // namespace

int main() {
  unsigned many = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::printf("%-40s %12s %22s\n", "request", "us/request", "wall us/request");
  for (const char* uri : {"tovina://localhost/", "tovina://localhost/settings.css",
                          "tovina://localhost/settings.js", "tovina://localhost/missing.png"}) {
    micros_per_request(uri, 200, 1);  // warm-up
    double one = micros_per_request(uri, 5000, 1);
    double parallel = micros_per_request(uri, 5000, many);
    std::printf("%-40s %12.2f %16.2f (%u)\n", uri, one, parallel, many);
  }
  return 0;
}
