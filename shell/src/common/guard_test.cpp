#include "common/guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace tovina {
namespace {

// Stand-ins for C callbacks of the shapes GLib and WebKit call: a signal handler with a
// boolean answer, a handler that returns an object, a void handler and a source function.
int g_calls = 0;

int handled(int event, void* data) {
  ++g_calls;
  if (event < 0) throw std::runtime_error("no window\nfor it");
  return data != nullptr ? event : 0;
}
int* created(int event) {
  if (event != 0) throw 7;
  return &g_calls;
}
void clicked(void* data) {
  *static_cast<int*>(data) += 1;
  throw std::logic_error("gone");
}
int timeout(void*) {
  throw std::bad_alloc();
}
int cancel(int event, void* data) noexcept {
  *static_cast<int*>(data) = event;  // what a fallback settles: the callback's own arguments
  return 1;
}

// What the call writes on standard error.
template <class F>
std::string reported(F&& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

TEST(GuardedCallback, KeepsTheCallbacksSignatureAndPassesResultsThrough) {
  // Stored where a C function pointer of the callback's own type is expected.
  int (*signal)(int, void*) = guarded<"the test signal", handled>;
  int data = 0;
  g_calls = 0;
  int answer = -1;
  EXPECT_EQ(reported([&] { answer = signal(5, &data); }), "");
  EXPECT_EQ(answer, 5);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ((guarded<"creating", created>)(0), &g_calls);
}

TEST(GuardedCallback, AnExceptionIsReportedOnceAndTheCallerGetsASafeAnswer) {
  int data = 0;
  struct Case {
    const char* name;
    std::function<long()> call;  // what the caller got back
    long answer;
    std::string report;
  };
  const Case cases[] = {
      {"a boolean answer is FALSE", [&] { return guarded<"the test signal", handled>(-1, &data); },
       0, "Tovina Desktop: the test signal failed: no window for it\n"},
      {"an object is null; not a std::exception",
       [&] { return guarded<"creating", created>(3) == nullptr ? 0L : 1L; }, 0,
       "Tovina Desktop: creating failed: unknown error\n"},
      {"a void handler ends where it threw",
       [&] {
         guarded<"a click", clicked>(&data);
         return long{data};
       },
       1, "Tovina Desktop: a click failed: gone\n"},
      {"a source function is removed", [&] { return guarded<"a timer", timeout>(nullptr); }, 0,
       "Tovina Desktop: a timer failed: std::bad_alloc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long answer = -1;
    EXPECT_EQ(reported([&] { answer = c.call(); }), c.report);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(GuardedCallback, AFallbackValueOrFunctionAnswersInsteadOfTheZero) {
  int data = 0;
  std::string report =
      reported([&] { EXPECT_EQ((guarded<"a close request", handled, 1>)(-1, &data), 1); });
  EXPECT_EQ(report, "Tovina Desktop: a close request failed: no window for it\n");

  // The fallback gets the arguments the callback got, and runs only after a throw.
  report = reported([&] { EXPECT_EQ((guarded<"a decision", handled, cancel>)(-4, &data), 1); });
  EXPECT_EQ(report, "Tovina Desktop: a decision failed: no window for it\n");
  EXPECT_EQ(data, -4);
  data = 0;
  EXPECT_EQ((guarded<"a decision", handled, cancel>)(2, &data), 2);
  EXPECT_EQ(data, 0);
}

}  // namespace
}  // namespace tovina
