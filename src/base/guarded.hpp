#pragma once
// A value behind its own mutex. Shared parts of the agent's state are held as
// std::shared_ptr<Guarded<T>>; every reader and writer holds the lock while it uses the value.

#include <memory>
#include <mutex>
#include <utility>

namespace quorvane {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& g) : lock_(g.mutex_), value_(&g.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

template <class T>
using Shared = std::shared_ptr<Guarded<T>>;

template <class T>
Shared<T> make_shared_guarded(T value) {
  return std::make_shared<Guarded<T>>(std::move(value));
}

}  // namespace quorvane
