#pragma once
// Broadcast channel: every message reaches each receiver that existed when it was sent.
// The channel keeps the last `capacity` messages; a receiver that fell further behind is
// told how many it missed (Lagged) and then resumes from the oldest message still kept.
// The channel closes when the last sender is gone; a receiver sees Closed once it has
// read everything that was sent before.

#include "runtime/notifier.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvane::rt {

enum class RecvStatus { Value, Lagged, Closed, Empty };

template <class T>
struct Received {
  RecvStatus status = RecvStatus::Empty;
  std::optional<T> value;    // with Value
  std::uint64_t missed = 0;  // with Lagged
};

namespace detail {

template <class T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  const std::size_t capacity;
  std::deque<T> buffer;
  std::uint64_t head_seq = 0;  // sequence number of buffer.front()
  std::uint64_t next_seq = 0;  // sequence number the next message gets
  std::size_t senders = 0;
  std::uint64_t next_receiver_id = 0;
  std::map<std::uint64_t, NotifierPtr> receivers;  // notifier may be null
  // next_seq and "no sender left", published for ready(), which a session polls on every
  // turn of its loop: a look without the lock.
  std::atomic<std::uint64_t> published_seq{0};
  std::atomic<bool> closed{false};

  std::vector<NotifierPtr> notifiers_locked() const {
    std::vector<NotifierPtr> out;
    for (auto& [id, n] : receivers)
      if (n) out.push_back(n);
    return out;
  }
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(BroadcastReceiver&& o) noexcept { *this = std::move(o); }
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    if (this != &o) {
      reset();
      state_ = std::move(o.state_);
      id_ = o.id_;
      next_ = o.next_;
    }
    return *this;
  }
  ~BroadcastReceiver() { reset(); }

  // The notifier is signalled on every send and when the channel closes.
  void attach(NotifierPtr notifier) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receivers[id_] = std::move(notifier);
  }

  // Whether try_recv would return something other than Empty.
  bool ready() const {
    if (!state_) return true;
    return next_ < state_->published_seq.load(std::memory_order_acquire) ||
           state_->closed.load(std::memory_order_acquire);
  }

  Received<T> try_recv() {
    Received<T> r;
    if (!state_) {
      r.status = RecvStatus::Closed;
      return r;
    }
    std::lock_guard lock(state_->mutex);
    if (next_ < state_->head_seq) {
      r.status = RecvStatus::Lagged;
      r.missed = state_->head_seq - next_;
      next_ = state_->head_seq;
    } else if (next_ < state_->next_seq) {
      r.status = RecvStatus::Value;
      r.value = state_->buffer[static_cast<std::size_t>(next_ - state_->head_seq)];
      ++next_;
    } else if (state_->senders == 0) {
      r.status = RecvStatus::Closed;
    }
    return r;
  }

 private:
  template <class U>
  friend class BroadcastSender;

  // The state (and its mutex) may die with our reference: let go of it only after the
  // lock is released.
  void reset() {
    if (!state_) return;
    std::shared_ptr<detail::BroadcastState<T>> state = std::move(state_);
    {
      std::lock_guard lock(state->mutex);
      state->receivers.erase(id_);
    }
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t id_ = 0;
  std::uint64_t next_ = 0;
};

template <class T>
class BroadcastSender {
 public:
  BroadcastSender() = default;
  explicit BroadcastSender(std::size_t capacity)
      : state_(std::make_shared<detail::BroadcastState<T>>(capacity == 0 ? 1 : capacity)) {
    state_->senders = 1;
  }
  BroadcastSender(const BroadcastSender& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  BroadcastSender(BroadcastSender&& o) noexcept : state_(std::move(o.state_)) {}
  BroadcastSender& operator=(BroadcastSender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~BroadcastSender() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Returns how many receivers the message reached (0: nobody listens, not an error).
  std::size_t send(T value) {
    if (!state_) return 0;
    std::vector<NotifierPtr> notify;
    std::size_t count;
    {
      std::lock_guard lock(state_->mutex);
      state_->buffer.push_back(std::move(value));
      ++state_->next_seq;
      state_->published_seq.store(state_->next_seq, std::memory_order_release);
      if (state_->buffer.size() > state_->capacity) {
        state_->buffer.pop_front();
        ++state_->head_seq;
      }
      count = state_->receivers.size();
      notify = state_->notifiers_locked();
    }
    for (auto& n : notify) n->notify();
    return count;
  }

  // A receiver that sees only messages sent from now on.
  BroadcastReceiver<T> subscribe() const {
    BroadcastReceiver<T> r;
    if (!state_) return r;
    std::lock_guard lock(state_->mutex);
    r.state_ = state_;
    r.id_ = state_->next_receiver_id++;
    r.next_ = state_->next_seq;
    state_->receivers.emplace(r.id_, nullptr);
    return r;
  }

  std::size_t receiver_count() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->receivers.size();
  }

 private:
  void release() {
    if (!state_) return;
    std::vector<NotifierPtr> notify;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->closed.store(true, std::memory_order_release);
        notify = state_->notifiers_locked();
      }
    }
    for (auto& n : notify) n->notify();
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

}  // namespace quorvane::rt
