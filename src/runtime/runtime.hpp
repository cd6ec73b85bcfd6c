#pragma once
// The agent's asynchronous runtime: one io_context run by a few worker threads (accept
// loop, sessions, watchers, start_agent) and a blocking pool for calls that may block.
// The shell owns it for the life of the process.

#include "runtime/blocking_pool.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <thread>
#include <vector>

namespace quorvane::rt {

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 2, std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  BlockingPool& blocking() { return blocking_; }

  // Stops the workers and joins them; pending tasks are abandoned.
  void shutdown();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  BlockingPool blocking_;
  std::vector<std::thread> workers_;
};

}  // namespace quorvane::rt
