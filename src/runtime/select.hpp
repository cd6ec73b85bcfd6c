#pragma once
// Waiting for the first of several sources. Every source signals one notifier when it may
// have become ready; the wait then polls the sources' readiness starting at a randomly
// chosen one, so that none has priority. Nothing is ever cancelled: a source that was not
// chosen keeps its item for the next turn (Beast leaves a WebSocket unusable after a
// cancelled read, so reads are never raced).

#include "runtime/notifier.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

namespace quorvane::rt {

// A random index in [0, n) for the first source to poll.
std::size_t random_start(std::size_t n);

class Select {
 public:
  Select() : notifier_(std::make_shared<Notifier>()) {}

  const NotifierPtr& notifier() const { return notifier_; }

  // Index of a ready source; waits until one is.
  // The list is read, not copied, on every wait (a session waits once per item): it must
  // outlive the wait, so pass a named list, never a temporary (the coroutine starts lazily).
  boost::asio::awaitable<std::size_t> wait(const std::vector<std::function<bool()>>& ready);

 private:
  NotifierPtr notifier_;
};

}  // namespace quorvane::rt
