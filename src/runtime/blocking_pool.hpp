#pragma once
// Threads for calls that may block (an application scan, a launch, a COM call), so that
// one phone's slow command never stalls the runtime's workers. A pool starts its threads
// on demand, up to its bound: a call that finds no idle thread gets a new one while the
// bound has room, so slow calls in flight never keep a later one waiting below the bound.
// Threads stay until the pool ends.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvane::rt {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs the job on a pool thread: an idle one, or a new one while the bound allows; else
  // the job waits for the next thread that becomes free. Any thread may post; after stop()
  // the job is dropped.
  void post(std::function<void()> job);
  // Jobs not yet started are dropped; threads end after the job they run. Any thread.
  void stop();

  std::size_t max_threads() const { return max_threads_; }
  // Threads started so far.
  std::size_t thread_count() const;

 private:
  void run();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopped_ = false;
};

// Runs fn on the pool and resumes the awaiting coroutine on its own executor with the
// result; an exception thrown by fn is rethrown there. fn's result must be default-
// constructible. Callers in a coroutine pass a named job (std::move(job)): GCC 12 may
// destroy a temporary of class type inside a co_await expression twice.
template <class F>
auto run_blocking(BlockingPool& pool, F&& fn) {
  using Fn = std::decay_t<F>;
  using R = std::invoke_result_t<Fn&>;
  static_assert(!std::is_void_v<R> && std::is_default_constructible_v<R>);
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
      [&pool](auto handler, Fn f) {
        using Handler = decltype(handler);
        using Work = boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>>;
        struct Call {
          Handler handler;
          Fn fn;
          Work work;  // keeps the caller's executor alive while the job runs
          std::exception_ptr error;
          R result{};
        };
        auto ex = boost::asio::get_associated_executor(handler);
        auto call = std::make_shared<Call>(Call{std::move(handler), std::move(f), Work(ex), nullptr, R{}});
        pool.post([call] {
          try {
            call->result = call->fn();
          } catch (...) {
            call->error = std::current_exception();
          }
          // The caller resumes on its own executor, never on the pool's thread.
          auto home = call->work.get_executor();
          boost::asio::post(home, [call] {
            call->work.reset();
            std::move(call->handler)(call->error, std::move(call->result));
          });
        });
      },
      boost::asio::use_awaitable, Fn(std::forward<F>(fn)));
}

}  // namespace quorvane::rt
