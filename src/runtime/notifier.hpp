#pragma once
// A single-slot wake-up. Any thread may signal it; one coroutine waits on it. Signals that
// arrive while nobody waits are stored as one wake-up; further signals add nothing. Every
// event source of a multi-source wait (see select.hpp) signals the waiter's notifier.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace quorvane::rt {

class Notifier;

// The notifiers that have waited on one execution context. A waiter is a suspended
// coroutine that usually owns its notifier, so nothing else would ever free it: when the
// context shuts down, the waiters are destroyed as asio destroys the handlers of its own
// pending operations, and the coroutines unwind (their destructors run) instead of leaking.
class NotifierRegistry : public boost::asio::execution_context::service {
 public:
  using key_type = NotifierRegistry;
  static inline boost::asio::execution_context::id id;
  explicit NotifierRegistry(boost::asio::execution_context& context) : service(context) {}

  void add(Notifier* n) {
    std::lock_guard lock(mutex_);
    notifiers_.insert(n);
  }
  void remove(Notifier* n) {
    std::lock_guard lock(mutex_);
    notifiers_.erase(n);
  }

 private:
  void shutdown() override;  // defined after Notifier

  std::mutex mutex_;
  std::set<Notifier*> notifiers_;
};

class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier() {
    NotifierRegistry* registry;
    {
      std::lock_guard lock(mutex_);
      registry = registry_;
    }
    if (registry) registry->remove(this);
  }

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
          // Known to its context from the first wait on until it is destroyed; joined before
          // the waiter can be seen (and resumed) by anyone. Only the waiting coroutine calls
          // wait(), so nothing else sets the flag.
          if (!joined_.load(std::memory_order_relaxed)) {
            joined_.store(true, std::memory_order_relaxed);
            NotifierRegistry& registry = boost::asio::use_service<NotifierRegistry>(
                boost::asio::query(w->executor(), boost::asio::execution::context));
            registry.add(this);
            std::lock_guard lock(mutex_);
            registry_ = &registry;
          }
          // A waiter put aside goes after the lock is released: it may own notifiers.
          std::unique_ptr<Waiter> replaced;
          std::unique_lock lock(mutex_);
          if (stored_) {
            stored_ = false;
            lock.unlock();
            resume(std::move(w));
            return;
          }
          replaced = std::exchange(waiter_, std::move(w));
          lock.unlock();
        },
        token);
  }

  // Forgets a stored wake-up (and nothing else).
  void clear() {
    std::lock_guard lock(mutex_);
    stored_ = false;
  }

 private:
  friend class NotifierRegistry;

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
  // The registry of the context this notifier's waiters run on; none before the first wait
  // and after that context shut down.
  NotifierRegistry* registry_ = nullptr;
  std::atomic<bool> joined_{false};
};

inline void NotifierRegistry::shutdown() {
  // The context's threads have stopped. The waiters are taken first and destroyed after the
  // lock is released: a destroyed coroutine may destroy notifiers (and so call remove).
  std::vector<std::unique_ptr<Notifier::Waiter>> waiters;
  {
    std::lock_guard lock(mutex_);
    for (Notifier* n : notifiers_) {
      std::lock_guard held(n->mutex_);
      if (n->waiter_) waiters.push_back(std::move(n->waiter_));
      n->registry_ = nullptr;  // a notifier may outlive the context (held by a latch)
    }
    notifiers_.clear();
  }
  waiters.clear();
}

using NotifierPtr = std::shared_ptr<Notifier>;

}  // namespace quorvane::rt
