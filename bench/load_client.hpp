#pragma once
// The load client: N WebSocket sessions to one server, each sending commands one after
// the other as fast as the replies come back (a closed loop: one command in flight per
// session), spread over a few client threads.

#include "targets.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvane::bench {

struct LoadPlan {
  std::string message = "bench";  // the command's message name
  std::size_t pad = 0;            // extra payload bytes ({"pad":"xxx…"})
  std::chrono::milliseconds warmup{1000};
  std::chrono::milliseconds duration{10000};
};

struct LoadResult {
  std::uint64_t commands = 0;      // round trips completed inside the measured window
  double seconds = 0;              // the window's length
  double p50_us = 0, p99_us = 0, p999_us = 0, max_us = 0;
  std::uint64_t errors = 0;        // error replies and failed connections
  std::uint64_t other_frames = 0;  // frames that answered nothing (events)
  std::size_t request_bytes = 0;   // size of one command frame
  double server_cores = 0;         // the server's CPU time over the window / window
  double client_cores = 0;         // ours, the same way
  ProcStats server_after;          // the server's figures right after the window
};

class SessionPool {
 public:
  // Sessions to 127.0.0.1:port, served by `threads` client threads during a run.
  SessionPool(std::uint16_t port, std::size_t threads);
  ~SessionPool();
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // Opens `count` more WebSocket connections (upgraded, nothing sent yet).
  void add(std::size_t count);
  std::size_t size() const;

  // Pairs every session not paired yet through the prompt, one after the other; throws on
  // any step that does not go as a phone expects (ack awaitingApproval, pairing_approved,
  // both snapshots).
  void pair_new(Target& target);

  // Runs the load for warmup + duration; only round trips inside the window count.
  LoadResult run(const LoadPlan& plan, pid_t server_pid);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::bench
