#pragma once
// One-shot channel: at most one value, sent once. A value sent and then the sender dropped
// still arrives; a sender dropped without sending reads as "dropped" (nullopt).

#include "runtime/notifier.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane::rt {

namespace detail {
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  NotifierPtr notifier;
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneshotSender() { release(); }

  // Consumes the sender. False when the receiver is gone (the value is dropped).
  bool send(T value) {
    if (!state_) return false;
    NotifierPtr n;
    bool delivered;
    {
      std::lock_guard lock(state_->mutex);
      delivered = state_->receiver_alive;
      if (delivered) state_->value = std::move(value);
      state_->sender_alive = false;
      n = state_->notifier;
    }
    state_.reset();
    if (n) n->notify();
    return delivered;
  }

 private:
  void release() {
    if (!state_) return;
    NotifierPtr n;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      n = state_->notifier;
    }
    state_.reset();
    if (n) n->notify();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
  ~OneshotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->notifier.reset();
  }

  void attach(NotifierPtr notifier) {
    std::lock_guard lock(state_->mutex);
    state_->notifier = std::move(notifier);
  }

  // A value was sent, or the sender is gone.
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->value.has_value() || !state_->sender_alive;
  }

  // The value, or nullopt when the sender was dropped without sending. Call once ready.
  std::optional<T> take() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->value, std::nullopt);
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace quorvane::rt
