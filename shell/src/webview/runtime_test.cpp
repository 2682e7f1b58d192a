/*
 * Exercises the worker pool and the oneshot channel that its tests use to get results back. A task
 * usually owns the sending end while the test thread blocks in recv, which orders the two without
 * sleeping. Objects that tasks capture by reference are mostly declared before the pool, because
 * its destructor still runs queued tasks.
 */
#include "webview/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "webview/oneshot.h"

namespace tovina::webview {
namespace {

// Runtime tasks are std::function, so a move-only sender travels in a shared_ptr.
template <class T>
std::shared_ptr<T> shared(T&& value) {
  // Callers pass std::move(x), which makes T the plain type; copies of the task then share one
  // sender.
  return std::make_shared<T>(std::move(value));
}

TEST(ThreadPoolRuntime, RunsTasksOnWorkerThreads) {
  ThreadPoolRuntime rt(2, nullptr);
  auto [tx, rx] = oneshot<std::thread::id>();
  rt.spawn([tx = shared(std::move(tx))] { tx->send(std::this_thread::get_id()); });
  auto id = rx.recv();
  ASSERT_TRUE(id);
  EXPECT_NE(*id, std::this_thread::get_id());
}

// A throwing task would otherwise end the whole process; here it fails alone, with one line on
// standard error, what it held is released, and the same worker goes on with the next task.
TEST(ThreadPoolRuntime, ThrowingTaskIsReportedAndTheWorkerCarriesOn) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    const char* report;
  };
  // The line break in the first message comes out as a space, which keeps the report on one line.
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("disk\nfull"); },
       "Tovina Desktop: a worker task failed: disk full\n"},
      {"anything else", [] { throw 42; }, "Tovina Desktop: a worker task failed: unknown error\n"},
  };
  for (const auto& c : cases) {
    // With a single worker the second task cannot start until the first has failed and been
    // released, so what it sees in `watch` is settled.
    ThreadPoolRuntime rt(1, nullptr);
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    auto [tx, rx] = oneshot<bool>();
    ::testing::internal::CaptureStderr();
    // Moving `held` in leaves the task as its sole owner; the weak pointer watches without keeping
    // it alive.
    rt.spawn([held = std::move(held), thrower = c.thrower] { thrower(); });
    rt.spawn([&watch, tx = shared(std::move(tx))] { tx->send(watch.expired()); });
    const auto released = rx.recv();
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(released) << c.name;
    EXPECT_TRUE(*released) << c.name;
    EXPECT_EQ(report, c.report) << c.name;
  }
}

TEST(ThreadPoolRuntime, WorkersRunSideBySide) {
  // Each task waits for the other: with one worker at a time this would never end.
  ThreadPoolRuntime rt(2, nullptr);
  // Channel a runs from the first task to the second, b the other way, and done brings the value
  // back to the test thread.
  auto [a_tx, a_rx] = oneshot<int>();
  auto [b_tx, b_rx] = oneshot<int>();
  auto [done_tx, done_rx] = oneshot<int>();
  rt.spawn([a_tx = shared(std::move(a_tx)), b_rx = shared(std::move(b_rx))] {
    a_tx->send(1);
    (void)b_rx->recv();
  });
  rt.spawn([b_tx = shared(std::move(b_tx)), a_rx = shared(std::move(a_rx)),
            done_tx = shared(std::move(done_tx))] {
    auto v = a_rx->recv();
    b_tx->send(2);
    done_tx->send(v.value_or(0));
  });
  // The 1 has travelled through a and done; a failed receive in the second task would give 0, a
  // dropped done sender -1.
  EXPECT_EQ(done_rx.recv().value_or(-1), 1);
}

// A worker that hands the end of the process to another thread parks for good: stopping the
// pool waits for every other task but not for it.
TEST(ThreadPoolRuntime, ShutdownRunsOtherTasksButDoesNotWaitForAParkedWorker) {
  std::atomic<int> ran{0};
  std::atomic<bool> parked_returned{false};
  auto [tx, rx] = oneshot<bool>();
  ThreadPoolRuntime rt(2, nullptr);
  rt.spawn([&, tx = shared(std::move(tx))] {
    // mark_parked finds the worker by the calling thread's id, so it has to run inside the task,
    // before the thread blocks.
    tx->send(rt.mark_parked());
    ThreadPoolRuntime::park();
    parked_returned = true;  // never reached
  });
  // Waiting here makes sure the worker is marked before shutdown() looks; the five tasks below are
  // left to the other worker.
  ASSERT_TRUE(rx.recv().value_or(false));
  for (int i = 0; i < 5; ++i) {
    rt.spawn([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++ran;
    });
  }
  rt.shutdown();
  EXPECT_EQ(ran, 5);
  EXPECT_FALSE(parked_returned);
  EXPECT_FALSE(rt.mark_parked()) << "the test's thread is no worker";
}

TEST(ThreadPoolRuntime, DestructionRunsAcceptedTasksThenJoins) {
  std::atomic<int> ran{0};
  {
    // The inner scope ends the pool while tasks are still queued; `ran` lives outside it and can
    // be read after the join.
    ThreadPoolRuntime rt(1, nullptr);
    for (int i = 0; i < 20; ++i) {
      rt.spawn([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 20);
}

TEST(ThreadPoolRuntime, PostToMainGoesThroughTheBackendFunction) {
  std::vector<std::function<void()>> main_queue;
  bool open = true;
  // Stands in for a main loop: it stores tasks while open and refuses them once closed.
  ThreadPoolRuntime rt(1, [&](std::function<void()> t) {
    if (!open) return false;
    main_queue.push_back(std::move(t));
    return true;
  });
  int ran = 0;
  EXPECT_TRUE(rt.post_to_main([&] { ++ran; }));
  ASSERT_EQ(main_queue.size(), 1u);
  // Posting just queues the task; it runs when the test calls it below, on its own thread.
  EXPECT_EQ(ran, 0);
  main_queue[0]();
  EXPECT_EQ(ran, 1);
  open = false;
  EXPECT_FALSE(rt.post_to_main([&] { ++ran; }));
  // A pool without a post function refuses the task instead of calling an empty std::function.
  ThreadPoolRuntime without(1, nullptr);
  EXPECT_FALSE(without.post_to_main([] {}));
}

TEST(Oneshot, DeliversAcrossThreads) {
  auto [tx, rx] = oneshot<std::string>();
  std::thread t([tx = std::move(tx)]() mutable { tx.send("value"); });
  auto v = rx.recv();
  t.join();
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "value");
}

TEST(Oneshot, DroppedSenderWakesTheReceiverWithAnError) {
  auto [tx, rx] = oneshot<int>();
  std::thread t([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Moving the sender into a local ends its life on this thread; the sleep before it gives the
    // receiver time to be waiting already.
    auto dropped = std::move(tx);
  });
  auto v = rx.recv();
  t.join();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "the sending side was dropped without a value");
}

TEST(Oneshot, ReceivesOnceAndSendsOnce) {
  auto [tx, rx] = oneshot<int>();
  tx.send(1);
  // The second send must neither replace the first value nor queue behind it: the receiver gets 1,
  // then an error.
  tx.send(2);
  EXPECT_EQ(rx.recv().value_or(0), 1);
  auto again = rx.recv();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the channel was already received from");
}

TEST(Oneshot, MoveAssignedSenderClosesItsOldChannel) {
  auto [tx1, rx1] = oneshot<int>();
  auto [tx2, rx2] = oneshot<int>();
  // The assignment drops the first channel's sender, so rx1 gets an error instead of blocking, and
  // tx1 now feeds rx2.
  tx1 = std::move(tx2);
  EXPECT_FALSE(rx1.recv());
  tx1.send(7);
  EXPECT_EQ(rx2.recv().value_or(0), 7);
}

}  // namespace
}  // namespace tovina::webview
