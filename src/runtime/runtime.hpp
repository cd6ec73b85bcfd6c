#pragma once
// The agent's asynchronous runtime: one io_context run by a few worker threads (accept
// loop, sessions, watchers, start_agent) and blocking pools for calls that may block.
// The shell owns it for the life of the process.

#include "runtime/blocking_pool.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace quorvane::rt {

// Kinds of blocking work, each with a pool of its own, so that slow calls of one kind
// (phones waiting on a first catalog scan) never delay another kind (a media key, the
// live feeds).
enum class Lane {
  Feeds,    // the live feeds' and the snapshots' queries (open windows, now playing)
  Lookups,  // answers read for a phone (list_apps, get_app_icon)
  Actions,  // acting for a phone (launch_or_focus, system_action)
  Files,    // store files written ahead of a decision (a pairing's trust list while the user decides)
};

class Runtime {
 public:
  // Workers: one per core, at least 2 and at most 4 (sessions are light; the blocking
  // pools carry the slow calls).
  explicit Runtime(std::size_t workers = default_workers());
  static std::size_t default_workers();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  BlockingPool& blocking(Lane lane) { return *lanes_[static_cast<std::size_t>(lane)]; }

  // Stops the workers and joins them; pending tasks are abandoned.
  void shutdown();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  // After io_: a job still running when the pools end posts its result to io_.
  std::array<std::unique_ptr<BlockingPool>, 4> lanes_;
  std::vector<std::thread> workers_;
};

}  // namespace quorvane::rt
