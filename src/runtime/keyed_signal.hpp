#pragma once
// A signal sent to one receiver, named by a key: unlike a broadcast, a send wakes only the
// receiver that listens under that key, however many others listen. A send to a key that
// nobody listens under is dropped, and a receiver sees only what was sent after it began
// to listen. Copies of a KeyedSignal share one set of receivers; a default-constructed one
// has none and drops every send.

#include "runtime/notifier.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace quorvane::rt {

namespace detail {

template <class Key>
struct KeyedSignalState {
  struct Slot {
    std::atomic<bool> sent{false};  // read on every turn of a receiver's loop: no lock
    NotifierPtr notifier;           // guarded by the state's mutex
  };
  std::mutex mutex;
  std::map<Key, std::shared_ptr<Slot>> slots;
};

}  // namespace detail

template <class Key>
class KeyedSignal {
  using State = detail::KeyedSignalState<Key>;

 public:
  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&& o) noexcept { *this = std::move(o); }
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        reset();
        state_ = std::move(o.state_);
        slot_ = std::move(o.slot_);
        key_ = std::move(o.key_);
      }
      return *this;
    }
    ~Receiver() { reset(); }

    // The notifier is signalled when a signal is sent to this receiver's key.
    void attach(NotifierPtr notifier) {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      slot_->notifier = std::move(notifier);
    }

    // Whether a signal was sent and not taken yet.
    bool ready() const { return slot_ && slot_->sent.load(std::memory_order_acquire); }

    // Takes the signal: true when one was sent since the last take.
    bool take() { return slot_ && slot_->sent.exchange(false, std::memory_order_acq_rel); }

   private:
    friend class KeyedSignal;

    // The state (and its mutex) may die with our reference: let go of it only after the
    // lock is released.
    void reset() {
      if (!state_) return;
      std::shared_ptr<State> state = std::move(state_);
      std::lock_guard lock(state->mutex);
      const auto it = state->slots.find(key_);
      if (it != state->slots.end() && it->second == slot_) state->slots.erase(it);
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<typename State::Slot> slot_;
    Key key_{};
  };

  // With a set of receivers of its own.
  static KeyedSignal create() {
    KeyedSignal signal;
    signal.state_ = std::make_shared<State>();
    return signal;
  }

  explicit operator bool() const { return state_ != nullptr; }

  // A receiver for the signals sent to `key` from now on; it takes the key over from any
  // receiver that listened under it before.
  Receiver listen(Key key) const {
    Receiver r;
    if (!state_) return r;
    r.state_ = state_;
    r.slot_ = std::make_shared<typename State::Slot>();
    r.key_ = key;
    std::lock_guard lock(state_->mutex);
    state_->slots[std::move(key)] = r.slot_;
    return r;
  }

  // Wakes the receiver that listens under `key`; false when none does.
  bool send(const Key& key) const {
    if (!state_) return false;
    NotifierPtr notifier;
    {
      std::lock_guard lock(state_->mutex);
      const auto it = state_->slots.find(key);
      if (it == state_->slots.end()) return false;
      it->second->sent.store(true, std::memory_order_release);
      notifier = it->second->notifier;
    }
    if (notifier) notifier->notify();
    return true;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::rt
