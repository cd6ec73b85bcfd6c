/*
 * Select::wait polls each readiness check once per turn, starting at a random index and wrapping
 * around, and returns the first ready index; when none is ready, it waits on the notifier that
 * every source signals, then polls again.
 */
#include "runtime/select.hpp"

#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace quorvane::rt {

std::size_t random_start(std::size_t n) {
  // Fairness only, not secrecy: a cheap per-thread generator is enough.
  thread_local std::minstd_rand rng(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::hash<std::thread::id>{}(std::this_thread::get_id())));
  // With n = 3 the start is 0, 1 or 2; an empty list gets 0.
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

boost::asio::awaitable<std::size_t> Select::wait(const std::vector<std::function<bool()>>& ready) {
  for (;;) {
    const std::size_t n = ready.size();
    const std::size_t start = random_start(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = (start + i) % n;
      if (ready[k]()) co_return k;
    }
    // A signal sent during the poll is stored as one wake-up, so this returns at once.
    co_await notifier_->wait();
  }
}

}  // namespace quorvane::rt
