#pragma once
// A flag that, once set, stays set. Waiters attached before or after see it.

#include "runtime/notifier.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace quorvane::rt {

class Latch {
 public:
  void set() {
    std::vector<std::weak_ptr<Notifier>> notify;
    {
      std::lock_guard lock(mutex_);
      if (set_) return;
      set_ = true;
      notify.swap(notifiers_);
    }
    for (auto& w : notify)
      if (auto n = w.lock()) n->notify();
  }

  bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

  // Signals the notifier when the latch is set (at once when it already is).
  void attach(const NotifierPtr& notifier) {
    {
      std::lock_guard lock(mutex_);
      if (!set_) {
        notifiers_.push_back(notifier);
        return;
      }
    }
    notifier->notify();
  }

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<std::weak_ptr<Notifier>> notifiers_;
};

}  // namespace quorvane::rt
