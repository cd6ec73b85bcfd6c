#include "runtime/runtime.hpp"

#include <algorithm>

namespace quorvane::rt {

namespace {
// Bounds, not thread counts: a pool starts a thread only when calls are in flight at once.
// The feeds make two queries at a time, plus one per phone that pairs meanwhile; each
// phone has at most one command in flight.
constexpr std::size_t kFeedThreads = 4;
constexpr std::size_t kLookupThreads = 16;
constexpr std::size_t kActionThreads = 8;
// One write per pairing request that waits for the user, and few of those may wait at once.
constexpr std::size_t kFileThreads = 2;
}  // namespace

Runtime::Runtime(std::size_t workers)
    : lanes_{std::make_unique<BlockingPool>(kFeedThreads), std::make_unique<BlockingPool>(kLookupThreads),
             std::make_unique<BlockingPool>(kActionThreads), std::make_unique<BlockingPool>(kFileThreads)} {
  workers = std::max<std::size_t>(workers, 1);
  for (std::size_t i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>());
  for (auto& w : workers_) w->thread = std::thread([&io = w->io] { io.run(); });
}

Runtime::~Runtime() {
  shutdown();
  // The pools first (a job still running posts its result to a context), then the
  // contexts, the first worker's (accept loop, watchers) last. Destroying a context
  // destroys the tasks it still holds; a session's teardown runs then.
  for (auto& lane : lanes_) lane.reset();
  while (!workers_.empty()) workers_.pop_back();
}

std::size_t Runtime::default_workers() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 2, 4);
}

boost::asio::io_context& Runtime::connection_io() {
  const std::size_t n = next_connection_.fetch_add(1, std::memory_order_relaxed);
  return workers_[n % workers_.size()]->io;
}

void Runtime::shutdown() {
  for (auto& w : workers_) {
    w->work.reset();
    w->io.stop();
  }
  for (auto& w : workers_)
    if (w->thread.joinable()) w->thread.join();
  for (auto& lane : lanes_) lane->stop();
}

}  // namespace quorvane::rt
