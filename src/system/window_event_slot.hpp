#pragma once
// The one place a window-change callback lives for the whole process: the system calls
// the hook's procedure without any context of ours, so the procedure finds the callback
// here. Each hook that fills the slot gets a ticket, and emptying it needs that ticket:
// stopping an old hook after a new one started leaves the new hook's callback in place.

#include <cstdint>
#include <functional>
#include <mutex>

namespace quorvane {

class WindowEventSlot {
 public:
  using Callback = std::function<void()>;

  // Puts the callback in the slot (dropping any older one) and returns its ticket.
  std::uint64_t fill(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    return ++ticket_;
  }

  // Calls the callback, if any, with the slot locked: it must return quickly and must not
  // use the slot. After clear() has returned, no call follows.
  void call() {
    std::lock_guard lock(mutex_);
    if (callback_) callback_();
  }

  // Empties the slot when it still holds the callback of that ticket.
  void clear(std::uint64_t ticket) {
    Callback dropped;
    std::lock_guard lock(mutex_);
    if (ticket != ticket_) return;
    dropped = std::move(callback_);
    callback_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Callback callback_;
  std::uint64_t ticket_ = 0;
};

}  // namespace quorvane
