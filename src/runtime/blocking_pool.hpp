#pragma once
// Threads for calls that may block (an application scan, a launch, a COM call), so that
// one phone's slow command never stalls the runtime's workers.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace quorvane::rt {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads) : pool_(threads) {}
  ~BlockingPool() { pool_.join(); }
  auto get_executor() { return pool_.get_executor(); }
  void stop() { pool_.stop(); }

 private:
  boost::asio::thread_pool pool_;
};

// Runs fn on the pool and resumes the caller on its own executor with the result.
// An exception thrown by fn is rethrown in the caller. Not a coroutine itself: fn is moved
// into co_spawn's own storage (GCC 12 mis-moves class-type coroutine parameters).
// Callers in a coroutine pass a named job (std::move(job)): GCC 12 may destroy a temporary
// of class type inside a co_await expression twice.
template <class F>
auto run_blocking(BlockingPool& pool, F&& fn) {
  using Fn = std::decay_t<F>;
  using R = std::invoke_result_t<Fn&>;
  return boost::asio::co_spawn(
      pool.get_executor(), [f = Fn(std::forward<F>(fn))]() mutable -> boost::asio::awaitable<R> { co_return f(); },
      boost::asio::use_awaitable);
}

}  // namespace quorvane::rt
