#pragma once
// The summaries the benchmark prints: load figures (median of the repetitions with their
// spread), agent against echo server repetition by repetition, memory, the callgrind
// counts, start-up times and idle wake-ups, and the figures set as targets (reported,
// never enforced).

#include "callgrind.hpp"
#include "load_client.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quorvane::bench {

struct LoadRow {
  std::string target;
  std::string command;
  std::size_t sessions = 0;
  std::vector<LoadResult> runs;  // one per repetition, in order
  std::vector<std::int64_t> rss_growth_kb;  // the server's VmRSS after the run minus before, per repetition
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
  std::size_t repeat = 0;
  std::size_t client_threads = 0;
  std::size_t workers = 0;
  std::size_t catalog = 0;
  std::vector<LoadRow> load;
  std::vector<MemoryRow> memory;
};

// Prints to stdout; `compared` is the agent command that the echo server's frames mirror.
void print_report(const Report& report, const std::string& compared);

struct CallgrindRow {
  std::string target;
  std::string command;
  std::uint64_t commands = 0;
  CallgrindCounts counts;
  // For list_apps_typed: each step's query and its instructions, the step sent alone and
  // counted alone, the steps in the order typed.
  std::vector<std::pair<std::string, std::uint64_t>> steps;
};
// `catalog`: how many applications the agent's catalog held (the searches' targets are set
// for 10,000).
void print_callgrind_report(const std::vector<CallgrindRow>& rows, const std::string& compared, std::size_t catalog);

struct StartupRow {
  std::string target;
  std::vector<double> ms;              // start to listening, one per run
  std::vector<std::uint64_t> rss_kb;   // VmRSS once listening
  std::vector<double> first_page_ms;   // start to a trusted phone's first list_apps page (the agent's rows)
};
// One start under callgrind: the instructions from start to the first page, all the
// start-up's work included, and the calls to the catalog's merge and to the reader of
// written items among them.
struct StartupCallgrindRun {
  std::uint64_t instructions = 0;
  CallgrindCalls merges;
  CallgrindCalls decodes;
};
struct StartupCallgrindRow {
  std::string label;
  std::vector<StartupCallgrindRun> runs;
};
void print_startup_report(const std::vector<StartupRow>& rows, const std::vector<StartupCallgrindRow>& counted,
                          std::size_t catalog);

struct ThreadWakeups {
  int tid = 0;
  std::uint64_t wakeups = 0;  // voluntary and involuntary context switches over the window
};
struct IdleRow {
  std::string label;
  double seconds = 0;
  std::vector<ThreadWakeups> threads;
};
struct IdleReport {
  std::size_t phones = 0;
  std::size_t catalog = 0;
  std::vector<IdleRow> no_phone;     // one per run
  std::vector<IdleRow> phones_rows;  // one per run, `phones` paired phones
  std::vector<std::uint64_t> rss_empty_kb;    // VmRSS idle, empty data folder, per start
  std::vector<std::uint64_t> rss_catalog_kb;  // VmRSS idle with `catalog` manual applications
};
void print_idle_report(const IdleReport& report);

// One run of the latency mode, microseconds per sample.
struct LatencyRun {
  std::vector<double> pairing_us;    // Allow handed over -> pairing_approved and both snapshots
  std::vector<double> handshake_us;  // trusted handshake sent -> ack and both snapshots
  // Beside `idle_phones` idle trusted phones, on another agent: the same for a handshake
  // that supersedes its phone's live session, and for one that does not.
  std::size_t idle_phones = 0;
  std::vector<double> plain_us;
  std::vector<double> supersede_us;
};
void print_latency_report(const std::vector<LatencyRun>& runs);

// One run of the interference mode: a phone's echo commands alone, and beside a phone on the
// same network worker that searches for another word at each command.
struct InterferenceRun {
  LoadResult alone;
  LoadResult beside;
  LoadResult search;  // the searching phone's own figures
};
struct InterferenceReport {
  std::size_t catalog = 0;
  std::size_t workers = 0;
  std::vector<InterferenceRun> runs;
};
void print_interference_report(const InterferenceReport& report);

}  // namespace quorvane::bench
