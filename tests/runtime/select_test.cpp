#include "runtime/blocking_pool.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/interval.hpp"
#include "runtime/latch.hpp"
#include "runtime/select.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <chrono>
#include <thread>

namespace quorvane::rt {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

// Runs the task to its end; the work guard keeps the context alive while the task waits on
// a notifier that another thread signals.
template <class T>
T run(net::io_context& io, net::awaitable<T> task) {
  auto work = net::make_work_guard(io);
  auto fut = net::co_spawn(io, std::move(task), net::use_future);
  std::thread runner([&] { io.run(); });
  T result = fut.get();
  work.reset();
  runner.join();
  io.restart();
  return result;
}

TEST(Select, NoSourceHasPriorityWhenSeveralAreReady) {
  net::io_context io;
  std::array<int, 2> chosen{0, 0};
  for (int i = 0; i < 200; ++i) {
    Select sel;
    const std::vector<std::function<bool()>> both_ready{[] { return true; }, [] { return true; }};
    auto idx = run(io, sel.wait(both_ready));
    ++chosen[idx];
  }
  EXPECT_GT(chosen[0], 20);
  EXPECT_GT(chosen[1], 20);
}

TEST(Select, WakesWhenASourceSignalsFromAnotherThread) {
  net::io_context io;
  BroadcastSender<int> tx(4);
  auto rx = tx.subscribe();
  Select sel;
  rx.attach(sel.notifier());
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    tx.send(5);
  });
  const std::vector<std::function<bool()>> sources{[] { return false; }, [&] { return rx.ready(); }};
  auto idx = run(io, sel.wait(sources));
  sender.join();
  EXPECT_EQ(idx, 1u);
  EXPECT_EQ(*rx.try_recv().value, 5);
}

TEST(Select, LatchSetBeforeAttachIsSeenAtOnce) {
  net::io_context io;
  Latch latch;
  latch.set();
  Select sel;
  latch.attach(sel.notifier());
  const std::vector<std::function<bool()>> sources{[&] { return latch.is_set(); }};
  EXPECT_EQ(run(io, sel.wait(sources)), 0u);
}

// A period long enough that a loaded machine (the Windows tests run under Wine, beside other
// tests) cannot blur a delayed tick into a burst or the other way round.
constexpr auto kPeriod = 200ms;

struct TickTimes {
  std::chrono::milliseconds busy_end;        // when the task first waited
  std::vector<std::chrono::milliseconds> at;  // when each of three ticks was seen (before it was taken)
  std::vector<bool> next_due;                 // whether the next tick was due the moment this one was taken
};

net::awaitable<TickTimes> tick_times(MissedTick policy) {
  auto ex = co_await net::this_coro::executor;
  const auto start = std::chrono::steady_clock::now();
  const auto since_start = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  IntervalTimer timer(ex, kPeriod, policy, start + kPeriod);
  Select sel;
  timer.attach(sel.notifier());
  TickTimes out;
  // Busy past three periods before the first wait: ticks are overdue.
  std::this_thread::sleep_for(kPeriod * 13 / 4);
  out.busy_end = since_start();
  // (GCC 12 can't keep a braced list of lambdas alive across co_await: name it.)
  const std::vector<std::function<bool()>> sources{[&] { return timer.ready(); }};
  for (int i = 0; i < 3; ++i) {
    co_await sel.wait(sources);
    // Seen before it is taken: a thread the machine runs late between the two then only
    // makes the next tick seem later, never earlier.
    out.at.push_back(since_start());
    timer.consume();
    out.next_due.push_back(timer.ready());
  }
  co_return out;
}

TEST(IntervalTimer, DelayPolicyFiresOnceThenWaitsAFullPeriod) {
  net::io_context io;
  auto t = run(io, tick_times(MissedTick::Delay));
  EXPECT_LT(t.at[0] - t.busy_end, kPeriod);      // the overdue tick fires as soon as the task waits
  EXPECT_GE(t.at[1] - t.at[0], kPeriod * 7 / 8);  // not a burst
  EXPECT_GE(t.at[2] - t.at[1], kPeriod * 7 / 8);
}

TEST(IntervalTimer, BurstPolicyDeliversMissedTicksBackToBack) {
  net::io_context io;
  auto t = run(io, tick_times(MissedTick::Burst));
  // The ticks due at 1, 2 and 3 periods were all overdue: each next one was due as the last
  // was taken, so the wait gave it at once (the wait looks at its sources before it sleeps).
  EXPECT_TRUE(t.next_due[0]);
  EXPECT_TRUE(t.next_due[1]);
}

TEST(BlockingPool, RunsOffTheCallersThreadAndResumesWithTheResult) {
  net::io_context io;
  BlockingPool pool(2);
  const auto caller = std::this_thread::get_id();
  auto result = run(io, [&]() -> net::awaitable<std::thread::id> {
    co_return co_await run_blocking(pool, [] { return std::this_thread::get_id(); });
  }());
  EXPECT_NE(result, caller);
}

}  // namespace
}  // namespace quorvane::rt

namespace quorvane::rt {
namespace {

// A frame local that notes its destruction.
struct Unwound {
  std::shared_ptr<std::atomic<bool>> flag;
  ~Unwound() { *flag = true; }
};

net::awaitable<void> wait_forever(NotifierPtr notifier, std::shared_ptr<std::atomic<bool>> flag,
                                  std::shared_ptr<std::atomic<bool>> waiting) {
  Unwound unwound{flag};
  NotifierPtr own = std::move(notifier);  // the frame owns its notifier, as a session's Select does
  *waiting = true;
  co_await own->wait();
}

// A coroutine that waits on a notifier when its context ends is unwound (its destructors
// run), as one waiting on a socket is: a session ending with the runtime still runs its
// teardown.
TEST(Notifier, AWaitingCoroutineIsUnwoundWhenItsContextEnds) {
  auto unwound = std::make_shared<std::atomic<bool>>(false);
  auto waiting = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Notifier> notifier;
  {
    net::io_context io;
    auto n = std::make_shared<Notifier>();
    notifier = n;
    net::co_spawn(io, wait_forever(std::move(n), unwound, waiting), net::detached);
    while (!*waiting) io.run_one();
    EXPECT_FALSE(*unwound);
  }
  EXPECT_TRUE(*unwound);
  EXPECT_TRUE(notifier.expired()) << "the notifier went with the frame";
}

}  // namespace
}  // namespace quorvane::rt
