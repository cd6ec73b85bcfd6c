#pragma once
// The load client: N WebSocket sessions to one server, each sending commands one after
// the other as fast as the replies come back (a closed loop: one command in flight per
// session), spread over a few client threads.

#include "targets.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::bench {

// The commands a load can send, by name.
//   bench            a name no command has: the agent acks it with {"echo":…,"ok":true}
//   list_apps        the first page (20) of the whole catalog
//   list_apps_query  the first page (20) of the applications whose name holds kCatalogQuery
struct CommandShape {
  std::string message;          // the frame's "message"
  std::string payload_members;  // the payload object's members as JSON text, without braces
};
// None for a name that is not one of the above.
std::optional<CommandShape> command_shape(const std::string& name);

struct LoadPlan {
  std::string command = "bench";  // a name command_shape knows
  std::size_t pad = 0;            // extra payload bytes ({"pad":"xxx…"})
  std::chrono::milliseconds warmup{1000};
  std::chrono::milliseconds duration{10000};
  // When set: each session sends exactly this many commands, all of them counted, and
  // warmup and duration are not used (the callgrind mode).
  std::uint64_t count = 0;
  // For list_apps: the `total` every reply must carry; a page holds min(20, total) items.
  // A reply that says otherwise counts as an error.
  std::optional<std::uint64_t> expected_total;
};

struct LoadResult {
  std::uint64_t commands = 0;      // round trips completed inside the measured window
  double seconds = 0;              // the window's length
  double p50_us = 0, p99_us = 0, p999_us = 0, max_us = 0;
  std::uint64_t errors = 0;        // error replies, wrong list_apps pages and failed connections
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
  // both snapshots). Returns, per session paired, the microseconds from the Allow handed to
  // the server to the phone holding pairing_approved and both snapshots.
  std::vector<double> pair_new(Target& target);

  // Microseconds from a trusted phone's handshake sent to its ack and both snapshots
  // received, `samples` times, each on a new connection (not timed) of a session paired
  // here, with the trust key it was given.
  std::vector<double> trusted_handshakes(std::size_t samples);

  // Runs the load for warmup + duration; only round trips inside the window count.
  LoadResult run(const LoadPlan& plan, pid_t server_pid);

  // Keeps every session reading (answering the server's pings, as a phone does) for the
  // duration, sending nothing. May be called again; nothing else may follow it: the reads
  // stay pending.
  void idle(std::chrono::milliseconds duration);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::bench
