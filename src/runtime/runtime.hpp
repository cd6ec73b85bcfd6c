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
  // Workers: one per core, at least 2 and at most 4 (sessions are light; the blocking pool
  // carries the slow calls).
  explicit Runtime(std::size_t workers = default_workers(), std::size_t blocking_threads = 4);
  static std::size_t default_workers();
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
