#pragma once
// A single-slot wake-up. Any thread may signal it; one coroutine waits on it. Signals that
// arrive while nobody waits are stored as one wake-up; further signals add nothing. Every
// event source of a multi-source wait (see select.hpp) signals the waiter's notifier.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>

namespace quorvane::rt {

class Notifier {
 public:
  // Thread-safe. Resumes the waiter on its own executor, or stores one wake-up.
  void notify() {
    if (std::unique_ptr<Waiter> w = take_waiter()) resume(std::move(w));
  }

  // For a plain completion handler (never a coroutine's body): like notify(), but a waiter
  // whose executor is the one running the handler (a connection's strand) resumes at once,
  // inside this call, instead of through another trip via the scheduler. That saves a
  // thread wake-up per message on a busy server. The caller must expect the waiter to run
  // meanwhile and hold nothing that the waiter may lock or destroy.
  void notify_from_handler() {
    std::unique_ptr<Waiter> w = take_waiter();
    if (!w) return;
    auto ex = w->executor();
    boost::asio::dispatch(ex, [w = std::move(w)]() mutable { w->complete(); });
  }

  // One waiter at a time. Completes at once when a wake-up is stored (consuming it).
  template <class Token = boost::asio::use_awaitable_t<>>
  auto wait(Token&& token = {}) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          std::unique_ptr<Waiter> w = std::make_unique<WaiterOf<decltype(handler)>>(std::move(handler));
          std::unique_lock lock(mutex_);
          if (stored_) {
            stored_ = false;
            lock.unlock();
            resume(std::move(w));
            return;
          }
          waiter_ = std::move(w);
        },
        token);
  }

  // Forgets a stored wake-up (and nothing else).
  void clear() {
    std::lock_guard lock(mutex_);
    stored_ = false;
  }

 private:
  // Type-erased, move-only completion handler (asio 1.81's any_completion_handler recurses
  // on copy-construction from an lvalue, so it is not used here).
  struct Waiter {
    virtual ~Waiter() = default;
    virtual boost::asio::any_io_executor executor() = 0;
    virtual void complete() = 0;
  };
  template <class H>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(H h) : handler(std::move(h)) {}
    boost::asio::any_io_executor executor() override { return boost::asio::get_associated_executor(handler); }
    void complete() override { std::move(handler)(); }
    H handler;
  };

  // The waiter to resume, or none (a wake-up is then stored).
  std::unique_ptr<Waiter> take_waiter() {
    std::lock_guard lock(mutex_);
    if (!waiter_) stored_ = true;
    return std::move(waiter_);
  }

  // Never inside notify()'s caller. Deferred, not posted: called on a network thread (a
  // timer's or a read's handler), the waiter runs on that same thread once the handler
  // returns, instead of waking another thread for it; from any other thread it is the same
  // as a post.
  static void resume(std::unique_ptr<Waiter> w) {
    auto ex = w->executor();
    boost::asio::defer(ex, [w = std::shared_ptr<Waiter>(std::move(w))] { w->complete(); });
  }

  std::mutex mutex_;
  bool stored_ = false;
  std::unique_ptr<Waiter> waiter_;
};

using NotifierPtr = std::shared_ptr<Notifier>;

}  // namespace quorvane::rt
