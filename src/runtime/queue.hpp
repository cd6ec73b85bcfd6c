#pragma once
// A bounded queue between a producer coroutine and a consumer that waits through a
// notifier (select.hpp). The producer waits while the queue is full, so a peer that floods
// us is slowed down instead of filling memory.

#include "runtime/notifier.hpp"

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <mutex>
#include <optional>

namespace quorvane::rt {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity), space_(std::make_shared<Notifier>()) {}

  void attach(NotifierPtr consumer) {
    std::lock_guard lock(mutex_);
    consumer_ = std::move(consumer);
  }

  boost::asio::awaitable<void> push(T item) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (items_.size() < capacity_) {
          items_.push_back(std::move(item));
          if (consumer_) consumer_->notify();
          co_return;
        }
      }
      co_await space_->wait();
    }
  }

  // Queues past the bound; for small items that can't wait (control frames).
  void push_now(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (consumer_) consumer_->notify();
  }

  bool ready() const {
    std::lock_guard lock(mutex_);
    return !items_.empty();
  }

  std::optional<T> try_pop() {
    std::optional<T> out;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return out;
      out = std::move(items_.front());
      items_.pop_front();
    }
    space_->notify();
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::deque<T> items_;
  NotifierPtr consumer_;
  NotifierPtr space_;
};

}  // namespace quorvane::rt
