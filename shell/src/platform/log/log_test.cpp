#include "platform/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tovina::log {
namespace {

// Standard error into a file for the life of the object.
class CapturedStderr {
 public:
  CapturedStderr() {
    char name[] = "/tmp/tovina-log-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd_, STDERR_FILENO);
  }
  ~CapturedStderr() {
    restore();
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  std::string text() {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int fd_ = -1, saved_ = -1;
  std::filesystem::path path_;
};

TEST(Log, LinesOnStandardErrorAndDebugOnlyWhenVerbose) {
  install_writer();
  const std::string pid = std::to_string(::getpid());
  CapturedStderr err;
  set_verbose(false);
  info("start", "Tovina Desktop 1.0 started");
  debug("bridge", "not shown");
  warning("settings", "two\nlines");
  set_verbose(true);
  debug("bridge", "shown");
  set_verbose(false);
  err.restore();
  EXPECT_EQ(err.text(), "tovina-desktop[" + pid + "]: Tovina Desktop 1.0 started\n" +
                            "tovina-desktop[" + pid + "]: warning: two lines\n" +
                            "tovina-desktop[" + pid + "]: debug: shown\n");
}

TEST(Log, LoggableUrlDropsWhatMayBeSecret) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"https://erp.example.com", "https://erp.example.com/"},
      {"https://user:pass@erp.example.com:8443/app/x?token=abc#frag",
       "https://erp.example.com:8443/app/x"},
      {"http://127.0.0.1:3000/a%20b", "http://127.0.0.1:3000/a%20b"},
      {"data:text/html,<p>secret</p>", "data:…"},
      {"not a url", "(not a URL)"},
  };
  for (const auto& c : cases) EXPECT_EQ(loggable_url(c.in), c.out) << c.in;
}

TEST(Log, RateLimitHoldsBackAndCountsWhatItHeld) {
  using namespace std::chrono_literals;
  RateLimit limit(2, 10s);
  const auto t0 = std::chrono::steady_clock::now();
  struct Step {
    std::chrono::milliseconds at;
    bool log;
    std::uint64_t held_back;
  };
  const Step steps[] = {
      {0ms, true, 0},     {1ms, true, 0},      {2ms, false, 0},
      {3ms, false, 0},    {9999ms, false, 0},  {10000ms, true, 3},
      {10001ms, true, 0}, {10002ms, false, 0}, {25000ms, true, 1},
  };
  for (const auto& s : steps) {
    const auto v = limit.admit(t0 + s.at);
    EXPECT_EQ(v.log, s.log) << s.at.count();
    EXPECT_EQ(v.held_back, s.held_back) << s.at.count();
  }
}

}  // namespace
}  // namespace tovina::log
