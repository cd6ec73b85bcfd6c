#pragma once
// A server run's shutdown signal: a broadcast of unit messages (capacity 8) plus a latch,
// so that a task that subscribes after the stop (an accept loop not yet started, a
// connection finishing its upgrade at that moment) still sees it at once.

#include "runtime/broadcast.hpp"
#include "runtime/latch.hpp"

#include <memory>

namespace quorvane {

struct Unit {};

class ShutdownReceiver {
 public:
  ShutdownReceiver() = default;
  ShutdownReceiver(rt::BroadcastReceiver<Unit> rx, std::shared_ptr<rt::Latch> latch)
      : rx_(std::move(rx)), latch_(std::move(latch)) {}

  void attach(const rt::NotifierPtr& n) {
    rx_.attach(n);
    if (latch_) latch_->attach(n);
  }
  // Any message, a lag notice, a closed channel or the latch counts as the signal.
  bool ready() const { return (latch_ && latch_->is_set()) || rx_.ready(); }

 private:
  rt::BroadcastReceiver<Unit> rx_;
  std::shared_ptr<rt::Latch> latch_;
};

class ShutdownSender {
 public:
  static ShutdownSender create() {
    ShutdownSender s;
    s.tx_ = rt::BroadcastSender<Unit>(8);
    s.latch_ = std::make_shared<rt::Latch>();
    return s;
  }
  ShutdownReceiver subscribe() const { return {tx_.subscribe(), latch_}; }
  void signal() {
    latch_->set();
    tx_.send(Unit{});
  }
  // Whether the run has been told to stop (a publish still under way checks it).
  bool signalled() const { return latch_ && latch_->is_set(); }

 private:
  rt::BroadcastSender<Unit> tx_;
  std::shared_ptr<rt::Latch> latch_;
};

}  // namespace quorvane
