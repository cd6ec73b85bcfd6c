#pragma once
// The summary the benchmark prints: load figures, agent against echo server, memory, and
// the figures set as targets (reported, never enforced).

#include "load_client.hpp"

#include <string>
#include <vector>

namespace quorvane::bench {

struct LoadRow {
  std::string target;
  std::string command;
  std::size_t sessions = 0;
  LoadResult result;
};

struct MemoryRow {
  std::string target;
  std::size_t sessions = 0;
  std::uint64_t idle_kb = 0;       // after start, before any connection
  std::uint64_t first_kb = 0;      // with one connection open (and paired) and idle
  std::uint64_t connected_kb = 0;  // with the N connections open (and paired) and idle
  std::uint64_t after_load_kb = 0;
  std::uint64_t peak_kb = 0;
  int threads = 0;
};

struct Report {
  double seconds = 0;
  std::size_t client_threads = 0;
  int echo_threads = 0;
  std::vector<LoadRow> load;
  std::vector<MemoryRow> memory;
};

// Prints to stdout; `compared` is the agent command that the echo server's frames mirror.
void print_report(const Report& report, const std::string& compared);

}  // namespace quorvane::bench
