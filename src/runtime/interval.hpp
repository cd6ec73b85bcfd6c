#pragma once
// Interval timer as a source of a multi-source wait. Not thread-safe: it belongs to the
// coroutine (strand) that waits on it.

#include "runtime/notifier.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

namespace quorvane::rt {

enum class MissedTick {
  Delay,  // a late tick fires once; the next is due a full period after it was taken
  Burst,  // missed ticks are delivered back to back until the schedule is caught up
};

class IntervalTimer {
 public:
  using clock = std::chrono::steady_clock;

  IntervalTimer(const boost::asio::any_io_executor& ex, clock::duration period, MissedTick policy,
                clock::time_point first_tick)
      : timer_(ex), period_(period), policy_(policy), deadline_(first_tick) {}

  // The notifier is signalled when the next tick falls due.
  void attach(NotifierPtr notifier) {
    notifier_ = std::move(notifier);
    arm();
  }

  bool ready() const { return clock::now() >= deadline_; }

  // Takes the due tick and schedules the next one.
  void consume() {
    if (policy_ == MissedTick::Delay)
      deadline_ = clock::now() + period_;
    else
      deadline_ += period_;
    arm();
  }

 private:
  void arm() {
    if (!notifier_) return;
    timer_.expires_at(deadline_);
    timer_.async_wait([n = notifier_](const boost::system::error_code& ec) {
      if (!ec) n->notify();
    });
  }

  boost::asio::steady_timer timer_;
  clock::duration period_;
  MissedTick policy_;
  clock::time_point deadline_;
  NotifierPtr notifier_;
};

// A single deadline (the approval wait's limit) as a source.
class Deadline {
 public:
  using clock = std::chrono::steady_clock;
  Deadline(const boost::asio::any_io_executor& ex, clock::time_point at) : timer_(ex), at_(at) {}

  void attach(NotifierPtr notifier) {
    timer_.expires_at(at_);
    timer_.async_wait([n = std::move(notifier)](const boost::system::error_code& ec) {
      if (!ec) n->notify();
    });
  }
  bool ready() const { return clock::now() >= at_; }

 private:
  boost::asio::steady_timer timer_;
  clock::time_point at_;
};

}  // namespace quorvane::rt
