#include "runtime/runtime.hpp"

#include <algorithm>

namespace quorvane::rt {

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : io_(static_cast<int>(workers)), work_(io_.get_executor()), blocking_(blocking_threads) {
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
  blocking_.stop();
}

}  // namespace quorvane::rt
