// Installs a 200 MB package (incompressible content plus 2,000 small files) and unpacks the
// same archive with GNU `tar xzf`, alternately, and prints the times and peak memory.
// Goal: the install (unpack and exchange) within 1.0x of tar's time, and its peak resident
// memory within the package size plus 32 MiB.
//
//   installer_benchmark [--runs N] [--dir FOLDER]
//
// Each install runs in a child process of this program that reads the package into memory
// first, as the update command holds it; its peak counts the package and the install. A run ends
// with a sync (outside the timing) so write-back of one run does not fall on the next.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/testing/subprocess.h"
#include "update/installer.h"
#include "update/testing/install_scene.h"
#include "update/testing/package_builder.h"
#include "update/work_folders.h"

namespace {
namespace fs = std::filesystem;
using namespace tovina;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeFiles = 19;
constexpr std::size_t kLargeFileSize = 10'000'000;
constexpr std::size_t kSmallFiles = 2'000;
constexpr std::size_t kSmallFileSize = 5'000;

std::string noise(std::size_t size, std::mt19937_64& gen) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t v = gen();
    std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, size - i));
  }
  return out;
}

std::vector<std::uint8_t> make_package() {
  using namespace update::testing;
  std::mt19937_64 gen(42);
  std::vector<PackageEntry> entries = {folder("tovina-desktop/"), program("tovina-desktop")};
  for (std::size_t i = 0; i < kLargeFiles; ++i) {
    entries.push_back(
        file("tovina-desktop/lib/large-" + std::to_string(i) + ".bin", noise(kLargeFileSize, gen)));
  }
  for (std::size_t i = 0; i < kSmallFiles; ++i) {
    entries.push_back(file(
        "tovina-desktop/share/" + std::to_string(i % 40) + "/small-" + std::to_string(i) + ".dat",
        noise(kSmallFileSize, gen)));
  }
  return build_package(entries);
}

// The peak resident set of this process's own memory (VmHWM). getrusage's figure would also
// hold the parent's peak, which the spawned child inherits at exec.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Child: read the package, install it, print "<nanoseconds> <peak KiB>".
int install_once(const fs::path& package_file, const fs::path& bundle, const fs::path& temp) {
  std::vector<std::uint8_t> package(fs::file_size(package_file));
  std::ifstream in(package_file, std::ios::binary);
  in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()));
  if (!in) return 2;
  update::InstallOptions options;
  options.temp_dir = temp;
  auto start = Clock::now();
  auto result = update::install(package, bundle, update::testing::kPackageVersion, options);
  auto elapsed = Clock::now() - start;
  if (!result) {
    std::fprintf(stderr, "install failed: %s\n", result.error().c_str());
    return 1;
  }
  std::printf(
      "%lld %ld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
      peak_rss_kib());
  return 0;
}

struct Sample {
  double seconds;
  long peak_kib;
};

Sample run_install(const fs::path& self, const fs::path& package_file, const fs::path& run) {
  update::testing::InstallScene scene(run);
  auto child = tovina::testing::run({self.string(), "--install-once", package_file.string(),
                                     scene.bundle.string(), scene.temp.string()});
  long long ns = 0;
  long kib = 0;
  if (!child || child->exit_code() != 0 ||
      std::sscanf(child->out.c_str(), "%lld %ld", &ns, &kib) != 2) {
    std::fprintf(stderr, "install run failed: %s\n",
                 child ? child->err.c_str() : child.error().c_str());
    std::exit(1);
  }
  return {static_cast<double>(ns) / 1e9, kib};
}

Sample run_tar(const fs::path& package_file, const fs::path& run) {
  fs::create_directories(run);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("tar", "tar", "xzf", package_file.c_str(), "-C", run.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto elapsed = Clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tar failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(elapsed).count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--install-once") {
    return install_once(argv[2], argv[3], argv[4]);
  }
  int runs = 5;
  fs::path dir = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--dir") dir = argv[i + 1];
  }
  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path work = dir / ("tovina-installer-benchmark-" + std::to_string(getpid()));
  fs::create_directories(work);
  fs::path package_file = work / "package.tar.gz";
  {
    std::vector<std::uint8_t> package = make_package();
    std::ofstream(package_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
  }
  double package_mib = static_cast<double>(fs::file_size(package_file)) / (1 << 20);
  std::printf("package: %.1f MiB, %zu large files, %zu small files; %d runs each, alternating\n",
              package_mib, kLargeFiles, kSmallFiles, runs);

  std::vector<double> ours, tar;
  long ours_peak = 0, tar_peak = 0;
  for (int i = 0; i < runs * 2; ++i) {
    fs::path run = work / ("run-" + std::to_string(i));
    bool ours_turn = (i % 2 == 0) == (i / 2 % 2 == 0);  // ABBA order
    Sample s = ours_turn ? run_install(self, package_file, run) : run_tar(package_file, run);
    (ours_turn ? ours : tar).push_back(s.seconds);
    long& peak = ours_turn ? ours_peak : tar_peak;
    peak = std::max(peak, s.peak_kib);
    std::printf("  %-7s %.3f s  peak %.1f MiB\n", ours_turn ? "install" : "tar", s.seconds,
                s.peak_kib / 1024.0);
    update::remove_tree(run);
    sync();
  }
  double ratio = median(ours) / median(tar);
  double budget = package_mib + 32;
  std::printf("median install %.3f s, tar xzf %.3f s: ratio %.2fx (goal <= 1.00x) %s\n",
              median(ours), median(tar), ratio, ratio <= 1.0 ? "met" : "MISSED");
  std::printf("peak memory: install %.1f MiB (goal <= package + 32 = %.1f MiB) %s; tar %.1f MiB\n",
              ours_peak / 1024.0, budget, ours_peak / 1024.0 <= budget ? "met" : "MISSED",
              tar_peak / 1024.0);
  update::remove_tree(work);
  return 0;
}
