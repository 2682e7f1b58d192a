// Installs a 200 MB package (incompressible content plus 2,000 small files) and unpacks the
// same archive with GNU `tar xzf`, in turn, and prints the times and peak memory. The install
// runs with each way of putting the unpacked tree on disk (durable.h: fsync of every file and
// folder, one syncfs, and none for comparison); tar runs alone and followed by `sync`.
// Goals: the unflushed install within 1.0x of tar's time, the flushed one within 1.0x of
// `tar xzf` + `sync`, and the install's peak resident memory within the package size plus
// 32 MiB.
//
//   installer_benchmark [--runs N] [--dir FOLDER]
//
// Each install runs in a child process of this program that reads the package into memory
// first, as the update command holds it; its peak counts the package and the install. A run
// ends with a sync (outside the timing) so write-back of one run does not fall on the next;
// the order of the contenders rotates from round to round.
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
int install_once(const fs::path& package_file, const fs::path& bundle, const fs::path& temp,
                 update::Flush flush) {
  std::vector<std::uint8_t> package(fs::file_size(package_file));
  std::ifstream in(package_file, std::ios::binary);
  in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()));
  if (!in) return 2;
  update::InstallOptions options;
  options.temp_dir = temp;
  options.flush = flush;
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

Sample run_install(const fs::path& self, const fs::path& package_file, const fs::path& run,
                   int flush) {
  update::testing::InstallScene scene(run);
  ::sync();
  auto child =
      tovina::testing::run({self.string(), "--install-once", package_file.string(),
                            scene.bundle.string(), scene.temp.string(), std::to_string(flush)});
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

Sample run_tar(const fs::path& package_file, const fs::path& run, bool then_sync) {
  fs::create_directories(run);
  ::sync();
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("tar", "tar", "xzf", package_file.c_str(), "-C", run.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (then_sync) ::sync();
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

struct Contender {
  const char* name;
  int flush;  // an update::Flush for an install, -1 for tar
  bool then_sync;
  std::vector<double> seconds = {};
  long peak_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--install-once") {
    return install_once(argv[2], argv[3], argv[4], static_cast<update::Flush>(std::atoi(argv[5])));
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
  std::printf("package: %.1f MiB, %zu large files, %zu small files; %d runs each, rotating\n",
              package_mib, kLargeFiles, kSmallFiles, runs);

  std::vector<Contender> contenders = {
      {"install, no flush", static_cast<int>(update::Flush::none), false},
      {"install, fsync each", static_cast<int>(update::Flush::each_file), false},
      {"install, syncfs", static_cast<int>(update::Flush::file_system), false},
      {"tar xzf", -1, false},
      {"tar xzf + sync", -1, true},
  };
  int n = 0;
  for (int round = 0; round < runs; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& c = contenders[(k + static_cast<std::size_t>(round)) % contenders.size()];
      fs::path run = work / ("run-" + std::to_string(n++));
      Sample s = c.flush >= 0 ? run_install(self, package_file, run, c.flush)
                              : run_tar(package_file, run, c.then_sync);
      c.seconds.push_back(s.seconds);
      c.peak_kib = std::max(c.peak_kib, s.peak_kib);
      std::printf("  %-20s %.3f s  peak %.1f MiB\n", c.name, s.seconds, s.peak_kib / 1024.0);
      update::remove_tree(run);
      sync();
    }
  }
  std::printf("medians:\n");
  for (const Contender& c : contenders) {
    std::printf("  %-20s %.3f s  peak %.1f MiB\n", c.name, median(c.seconds), c.peak_kib / 1024.0);
  }
  const double bare = median(contenders[0].seconds), each = median(contenders[1].seconds),
               whole = median(contenders[2].seconds), tar = median(contenders[3].seconds),
               tar_sync = median(contenders[4].seconds);
  std::printf("unflushed install / tar xzf: %.2fx (goal <= 1.00x) %s\n", bare / tar,
              bare <= tar ? "met" : "MISSED");
  std::printf("flush cost: fsync each +%.3f s, syncfs +%.3f s\n", each - bare, whole - bare);
  std::printf(
      "fsync each / tar xzf + sync: %.2fx; syncfs / tar xzf + sync: %.2fx (goal <= 1.00x)\n",
      each / tar_sync, whole / tar_sync);
  long ours_peak =
      std::max({contenders[0].peak_kib, contenders[1].peak_kib, contenders[2].peak_kib});
  double budget = package_mib + 32;
  std::printf("peak memory: install %.1f MiB (goal <= package + 32 = %.1f MiB) %s; tar %.1f MiB\n",
              ours_peak / 1024.0, budget, ours_peak / 1024.0 <= budget ? "met" : "MISSED",
              contenders[3].peak_kib / 1024.0);
  update::remove_tree(work);
  return 0;
}
