#pragma once
// The agent's asynchronous runtime: a few worker threads, each running an io_context of its
// own (accept loop, sessions, watchers, start_agent), and blocking pools for calls that
// may block. The shell owns it for the life of the process.
//
// One context per worker, not one context shared by all of them: an event (a phone's
// frame, a timer) then wakes only the thread whose context it belongs to, and that thread
// handles it to the end. With a shared context every event wakes a second thread as well
// (the one that takes the reactor over while the first runs the handler), and every
// completion posted from a handler may wake one more.

#include "runtime/blocking_pool.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <array>
#include <atomic>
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

  // The first worker's context: the accept loop, the feeds' watchers, start_agent.
  boost::asio::io_context& io() { return workers_.front()->io; }
  // The context for a new connection: each worker's in turn, so that connections spread
  // over the workers. A connection stays on the one it got.
  boost::asio::io_context& connection_io();
  std::size_t worker_count() const { return workers_.size(); }
  BlockingPool& blocking(Lane lane) { return *lanes_[static_cast<std::size_t>(lane)]; }

  // Stops the workers and joins them; pending tasks are abandoned.
  void shutdown();

 private:
  struct Worker {
    Worker() : io(1), work(io.get_executor()) {}
    // Concurrency hint 1: only this worker's thread runs it, so that what a handler posts
    // stays on that thread instead of waking another.
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread thread;
  };

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> next_connection_{0};
  // After workers_: a job still running when the pools end posts its result to a context.
  std::array<std::unique_ptr<BlockingPool>, 4> lanes_;
};

}  // namespace quorvane::rt
