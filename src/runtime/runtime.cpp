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
    : io_(static_cast<int>(workers)),
      work_(io_.get_executor()),
      lanes_{std::make_unique<BlockingPool>(kFeedThreads), std::make_unique<BlockingPool>(kLookupThreads),
             std::make_unique<BlockingPool>(kActionThreads), std::make_unique<BlockingPool>(kFileThreads)} {
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

std::size_t Runtime::default_workers() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 2, 4);
}

void Runtime::shutdown() {
  work_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  for (auto& lane : lanes_) lane->stop();
}

}  // namespace quorvane::rt
