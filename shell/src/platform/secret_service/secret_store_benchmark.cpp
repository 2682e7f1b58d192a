// Cost of one secure-value command against the session's Secret Service: open the default
// collection, find the item, then read or replace its secret. Run on demand inside a keyring
// session:
//   tests/keyring/run-with-keyring.sh
//   <build>/shell/src/platform/secret_service/secret_store_benchmark [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/secret_service/secret_store.h"

namespace {

using tovina::secret_service::SecretServiceStore;
constexpr const char* service = "com.tovina.benchmark";

bool one_command(bool write, int i) {
  SecretServiceStore store;
  auto collection = store.open_default_collection();
  if (!collection) return false;
  auto item = (*collection)->find(service, "access_token");
  if (!item || !*item) return false;
  if (write) return (*collection)->replace(**item, std::string(64, 'a' + i % 26)).has_value();
  return (*collection)->read(**item).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  {
    SecretServiceStore store;
    auto collection = store.open_default_collection();
    if (!collection || !(*collection)->add(service, "access_token", "start")) {
      std::fprintf(stderr, "no usable Secret Service\n");
      return 1;
    }
  }
  for (bool write : {false, true}) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
      if (!one_command(write, i)) {
        std::fprintf(stderr, "a command failed\n");
        return 1;
      }
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-8s %d calls, %.2f ms per call\n", write ? "replace" : "read", calls, ms / calls);
  }
  return 0;
}
