// The blocking pools: a call that finds every thread busy gets a new one up to the bound,
// the bound holds, and a kind of work whose pool is full never holds up another kind.

#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorvane::rt {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

// Jobs that report they started and then wait until the test opens the gate.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (bounded) until `n` jobs are inside.
  bool wait_inside(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return inside_ >= n; });
  }
  int inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

TEST(BlockingPool, StartsAThreadForEachCallInFlightUpToItsBound) {
  Gate gate;
  {
    BlockingPool pool(3);
    EXPECT_EQ(pool.thread_count(), 0u) << "no thread before the first call";
    for (int i = 0; i < 3; ++i) pool.post([&] { gate.enter(); });
    ASSERT_TRUE(gate.wait_inside(3)) << "three calls in flight at once";
    pool.post([&] { gate.enter(); });
    EXPECT_EQ(pool.thread_count(), 3u) << "the bound holds";
    gate.open();
    ASSERT_TRUE(gate.wait_inside(4)) << "the call beyond the bound runs once a thread is free";
  }  // the pool ends: its threads are joined
  EXPECT_EQ(gate.inside(), 4);
}

TEST(BlockingPool, ResultsAndExceptionsReachTheCallerOnItsOwnThread) {
  net::io_context io;
  BlockingPool pool(2);
  auto task = [&]() -> net::awaitable<std::string> {
    auto answer = [] { return std::string("answer"); };
    std::string got = co_await run_blocking(pool, std::move(answer));
    auto failing = []() -> int { throw std::runtime_error("failed on the pool"); };
    try {
      (void)co_await run_blocking(pool, std::move(failing));
    } catch (const std::runtime_error& e) {
      got += std::string(" / ") + e.what();
    }
    co_return got;
  };
  auto fut = net::co_spawn(io, task(), net::use_future);
  const auto caller = std::this_thread::get_id();
  io.run();  // the coroutine resumes only here, on this thread
  EXPECT_EQ(fut.get(), "answer / failed on the pool");
  EXPECT_EQ(std::this_thread::get_id(), caller);
}

TEST(BlockingPool, StopDropsCallsNotYetStarted) {
  Gate gate;
  bool ran = false;  // read after the pool's threads are joined
  {
    BlockingPool pool(1);
    pool.post([&] { gate.enter(); });
    ASSERT_TRUE(gate.wait_inside(1));
    pool.post([&] { ran = true; });  // waits: the one thread is busy
    pool.stop();
    pool.post([&] { ran = true; });
    gate.open();
  }
  EXPECT_FALSE(ran);
}

TEST(Runtime, AFullLookupPoolHoldsUpNoOtherLane) {
  Runtime runtime(2);
  Gate gate;
  BlockingPool& lookups = runtime.blocking(Lane::Lookups);
  for (std::size_t i = 0; i < lookups.max_threads(); ++i) lookups.post([&] { gate.enter(); });
  ASSERT_TRUE(gate.wait_inside(static_cast<int>(lookups.max_threads())));
  for (Lane lane : {Lane::Actions, Lane::Feeds, Lane::Files}) {
    auto task = [&]() -> net::awaitable<int> {
      auto job = [] { return 7; };
      co_return co_await run_blocking(runtime.blocking(lane), std::move(job));
    };
    auto fut = net::co_spawn(runtime.io(), task(), net::use_future);
    EXPECT_EQ(fut.get(), 7) << "answered while every lookup thread is still busy";
  }
  EXPECT_EQ(gate.inside(), static_cast<int>(lookups.max_threads()));
  gate.open();
}

}  // namespace
}  // namespace quorvane::rt
