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

  // Queues the item unless the queue is full (the item is then left as it was).
  bool try_push(T& item) {
    std::lock_guard lock(mutex_);
    if (items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    if (consumer_) consumer_->notify();
    return true;
  }

  // Waits until try_push may succeed. Producer only.
  boost::asio::awaitable<void> wait_for_space() { co_await space_->wait(); }

  // A coroutine helper that takes its item by reference: GCC 12 mis-moves by-value
  // parameters of class type into a coroutine frame, so none is used here.
  boost::asio::awaitable<void> push(T& item) {
    while (!try_push(item)) co_await wait_for_space();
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
