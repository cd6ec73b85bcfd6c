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
//   list_apps_word   the first page of a search for another word at each command (changing_words)
//   list_apps_typed  the first page of a search at each step of words typed letter by letter
//                    (typed_prefixes)
struct CommandShape {
  std::string message;  // the frame's "message"
  // The payload object's members as JSON text, without braces: one, or one per command in
  // turn (session s sends the k-th command's from payloads[(k + s) % size]).
  std::vector<std::string> payloads;
  std::vector<std::string> queries;  // the query of each payload, when it has one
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
  // For list_apps: the `total` each reply must carry, one per payload of the command's
  // shape (empty: not checked); a page holds min(20, total) items. A reply that says
  // otherwise counts as an error.
  std::vector<std::uint64_t> expected_totals;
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

  // The same with a plan of its own for each group of sessions (indexes in the order they
  // were added), all in one window (the first plan's); one result per group. Sessions in no
  // group send nothing meanwhile.
  std::vector<LoadResult> run_groups(const std::vector<std::pair<LoadPlan, std::vector<std::size_t>>>& groups,
                                     pid_t server_pid);

  // Connects `count` more sessions, each trusted at once with the keys of
  // generated_known_devices (phone `first` + k): the handshake's ack and both snapshots.
  void add_trusted(std::size_t first, std::size_t count);

  // Microseconds from a handshake sent to its ack and both snapshots received, on a new
  // connection (not timed) of generated trusted phone `phone`. When `supersede` is set the
  // phone first connects and is trusted on another connection (not timed), so that the timed
  // handshake supersedes a live session. Both connections are gone when this returns.
  double trusted_handshake(std::size_t phone, bool supersede);

  // Sends the command once on a session (with the payload that session's first command of
  // a load takes) and reads frames until its reply, which it returns.
  std::string command(std::size_t session, const std::string& command);
  // The same with a message and payload members of the caller's.
  std::string command_with(std::size_t session, const std::string& message, const std::string& payload_members);

  // Connects generated trusted phone `phone` and sends its handshake and the command right
  // after it, without waiting for the ack: the command reaches the server as soon as it can.
  // Reads frames until the command's reply, which it returns.
  std::string trusted_command(std::size_t phone, const std::string& command);

  // Keeps every session reading (answering the server's pings) on threads of the pool's own
  // until the pool is destroyed; nothing else may use the sessions meanwhile.
  void read_in_background();

  // Keeps every session reading (answering the server's pings, as a phone does) for the
  // duration, sending nothing. May be called again; nothing else may follow it: the reads
  // stay pending.
  void idle(std::chrono::milliseconds duration);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::bench
