/*
 * Prints benchmark results as fixed-width tables on stdout and sets each figure beside a target
 * defined here, with "met" or "MISSED" and, on a miss, the gap and the ratio to the target.
 * Repeated runs are reduced to "median [min-max]" through spread and spread_of. Agent-to-echo and
 * similar ratios are taken run by run, pairing runs by index, so the compared rows must hold their
 * repetitions in the same order. print_report always prints load, comparison, memory and then
 * targets; the callgrind, start-up, idle, latency and interference reports each print their own
 * table followed by their own targets. Targets are only printed: no function returns a verdict or
 * stops on a miss.
 */
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace quorvane::bench {
namespace {

// The figures set as targets.
constexpr double kTargetThroughputShare = 0.85;   // of the echo server's, at every N
// Every target from here on is an upper bound (judged with at_most set). Only the throughput share
// above is a lower bound, and print_targets compares it in percent: 0.85 becomes 85.
constexpr double kTargetP50Ratio = 1.3;           // agent p50 / echo p50, at every N
constexpr double kTargetListP50Us = 1000;         // list_apps over the catalog, one session
constexpr double kTargetListRssGrowthKb = 2048;   // over a list_apps run
// In KB, like VmRSS: 10 * 1024 KB is 10 MB.
constexpr double kTargetIdleKb = 10 * 1024;
constexpr double kTargetPerConnectionKb = 64;
constexpr double kTargetInstructionRatio = 2.0;   // agent / echo server, per echo command
constexpr double kTargetAllocations = 10;         // per echo command
constexpr double kTargetStartupRatio = 1.5;       // agent / trivial listener, empty data folder
constexpr double kTargetStartupCatalogMs = 60;    // with the generated catalog
constexpr double kTargetStartupCatalogRatio = 1.5;  // with the catalog / empty data folder, run by run
// A first page asked during the pre-warm adds nothing to the start-up's instructions (with
// the machine's noise of a few tenths of a percent).
constexpr double kTargetStartupDuringPrewarmRatio = 1.01;
// Divided by the echo server's instructions per command, whereas the search ratios below are
// divided by the agent's own "bench" command.
constexpr double kTargetListInstructionRatio = 3.0;   // list_apps page / the echo server's command
// Searches over the catalog, instructions per command / the agent's own echo command: the
// same query again (a phone paging), another word at each command, and each step of words
// typed letter by letter.
const std::map<std::string, double> kTargetSearchInstructionRatios = {
    {"list_apps_query", 1.5}, {"list_apps_word", 10.0}, {"list_apps_typed", 3.0}};
// Allocations per list_apps command, judged only for the plain list_apps row in the callgrind
// report.
constexpr double kTargetListAllocations = 30;         // per list_apps page
// Given in microseconds; print_latency_report divides this by 1000 and compares in ms, against
// medians that are also converted to ms.
constexpr double kTargetHandshakeP50Us = 2000;    // trusted handshake to both snapshots
constexpr double kTargetPairingP50Us = 3000;      // Allow to pairing_approved and both snapshots
// A ratio of the two p50s from the same run, kept only for runs that measured superseding.
constexpr double kTargetSupersedeRatio = 2.0;     // superseding / plain trusted handshake, p50, beside idle phones
constexpr double kTargetInterferenceP50Ratio = 1.5;  // a phone's echo p50 beside a searching phone / alone
// Context switches summed over every thread of the server and divided by the row's seconds.
constexpr double kTargetIdleWakeups = 1.5;        // per second, all threads, no phone
constexpr double kTargetIdlePhonesWakeups = 3;    // per second, all threads, ten paired phones
// print_idle_report divides both this and the measured KB by 1024 and reports in MB.
constexpr double kTargetIdleCatalogKb = 10 * 1024;  // idle with the generated catalog

// The median, smallest and largest of a set of figures; all three are zero when the set is empty.
struct Spread {
  double median = 0, min = 0, max = 0;
};

// Takes its values by value, so sorting leaves the caller's vector as it was. For example
// {4,1,3,2} sorts to {1,2,3,4}; n is even, so the median is (2+3)/2 = 2.5. For {5,1,3} it is the
// middle value, 3.
Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

// figure picks one number out of each run, for example its p50 or its throughput; the spread is
// then taken over those numbers.
Spread spread_of(const std::vector<LoadResult>& runs, const std::function<double(const LoadResult&)>& figure) {
  std::vector<double> values;
  for (const auto& r : runs) values.push_back(figure(r));
  return spread(values);
}

// Commands per second over the measured window. A window of zero length gives 0 rather than
// dividing by zero.
double throughput(const LoadResult& r) { return r.seconds > 0 ? static_cast<double>(r.commands) / r.seconds : 0; }

// "median [min-max]" in a fixed width.
std::string fmt(const Spread& s, const char* format = "%.0f") {
  // Each number gets 32 bytes and the joined text 112, which covers three full numbers plus " [",
  // "-" and "]". snprintf truncates anything longer instead of overrunning.
  char a[32], b[32], c[32], out[112];
  std::snprintf(a, sizeof a, format, s.median);
  std::snprintf(b, sizeof b, format, s.min);
  std::snprintf(c, sizeof c, format, s.max);
  std::snprintf(out, sizeof out, "%s [%s-%s]", a, b, c);
  return out;
}

// A linear scan that returns the first row matching all three keys, or nullptr when there is none.
const LoadRow* find_load(const Report& r, const std::string& target, const std::string& command, std::size_t n) {
  for (const auto& row : r.load)
    if (row.target == target && row.command == command && row.sessions == n) return &row;
  return nullptr;
}

// The same lookup for memory rows, keyed by target and session count.
const MemoryRow* find_memory(const Report& r, const std::string& target, std::size_t n) {
  for (const auto& row : r.memory)
    if (row.target == target && row.sessions == n) return &row;
  return nullptr;
}

// Beyond the first connection: what one more costs once the first one's one-off
// allocations (buffers, thread caches) are made. Needs two connections at least.
std::optional<double> marginal_kb(const MemoryRow& m) {
  // With one session there is no "beyond the first", so no value is returned and print_memory
  // shows "-".
  if (m.sessions < 2) return std::nullopt;
  // For example connected 12000 KB, first 8000 KB and 101 sessions give 4000 / 100 = 40 KB. The
  // subtraction is done in double, so a connected figure below the first one comes out negative.
  return (static_cast<double>(m.connected_kb) - static_cast<double>(m.first_kb)) / static_cast<double>(m.sessions - 1);
}

// Unlike marginal_kb, this charges the first connection's one-off allocations to every connection.
// For example idle 9000 KB, connected 13000 KB and N = 100 give 40 KB. Zero sessions give 0.
double per_connection_kb(const MemoryRow& m) {
  return m.sessions ? (static_cast<double>(m.connected_kb) - static_cast<double>(m.idle_kb)) /
                          static_cast<double>(m.sessions)
                    : 0;
}

// "met" or by how much it was missed; `at_most` tells which side is good.
void verdict(const std::string& what, double value, double target, bool at_most, const char* unit) {
  // A value equal to the target counts as met on either side.
  const bool met = at_most ? value <= target : value >= target;
  std::printf("  %-66s %10.2f %-5s target %s %.2f: %s", what.c_str(), value, unit, at_most ? "<=" : ">=", target,
              met ? "met" : "MISSED");
  // The gap is always printed as a positive amount; the ratio is value / target. For example 2.6
  // against at most 2.0 prints "by 0.60 x (1.30x)".
  if (!met) std::printf(" by %.2f %s (%.2fx)", at_most ? value - target : target - value, unit, value / target);
  std::printf("\n");
}

// The same for a figure measured in several runs: judged on the median, shown with the
// smallest and the largest.
void verdict_spread(const std::string& what, const Spread& s, double target, bool at_most, const char* unit) {
  // Only the median decides. A run whose figure lies past the target still leaves the line "met"
  // if the median does not.
  const bool met = at_most ? s.median <= target : s.median >= target;
  char range[64];
  std::snprintf(range, sizeof range, "[%.2f-%.2f]", s.min, s.max);
  std::printf("  %-66s %10.2f %-5s %-19s target %s %.2f: %s", what.c_str(), s.median, unit, range,
              at_most ? "<=" : ">=", target, met ? "met" : "MISSED");
  if (!met) std::printf(" by %.2f %s (%.2fx)", at_most ? s.median - target : target - s.median, unit, s.median / target);
  std::printf("\n");
}

// Agent over echo server, repetition by repetition (the two ran one after the other).
Spread ratio(const LoadRow& agent, const LoadRow& echo, const std::function<double(const LoadResult&)>& figure) {
  std::vector<double> values;
  // Only the first min(size) pairs are used, so extra runs of the longer row are dropped.
  for (std::size_t i = 0; i < std::min(agent.runs.size(), echo.runs.size()); ++i) {
    const double e = figure(echo.runs[i]);
    // Pairs whose echo figure is zero are left out, which avoids dividing by zero. The spread can
    // therefore hold fewer values than there are runs, or be all zeros.
    if (e > 0) values.push_back(figure(agent.runs[i]) / e);
  }
  return spread(values);
}

// Prints one line per load row in the report's own order, with spreads across that row's runs.
void print_load(const Report& r) {
  std::printf("Load: %.0f s per run, %zu runs per row (median [min-max]), one command in flight per session;\n"
              "client %zu threads; agent and echo server %zu network workers each; catalog %zu applications\n",
              r.seconds, r.repeat, r.client_threads, r.workers, r.catalog);
  std::printf("%-13s %-16s %4s %26s %24s %24s %9s %9s %7s %7s %6s %6s %9s\n", "target", "command", "N", "cmds/s",
              "p50 us", "p99 us", "p99.9 us", "max us", "srv cpu", "cli cpu", "bytes", "errors", "RSS +KB");
  for (const auto& row : r.load) {
    std::int64_t growth = 0;
    // Takes the largest growth of any run. Starting from 0 means that if every run shrank, the
    // column shows 0.
    for (auto g : row.rss_growth_kb) growth = std::max(growth, g);
    std::uint64_t errors = 0;
    double max_us = 0;
    // Errors are summed over all runs and max is the largest of all runs, so these two columns are
    // totals for the row, not medians.
    for (const auto& x : row.runs) {
      errors += x.errors;
      max_us = std::max(max_us, x.max_us);
    }
    // The p99.9 and the two CPU columns show only the median. The bytes column comes from the
    // first run, and is 0 for a row without runs.
    std::printf("%-13s %-16s %4zu %26s %24s %24s %9.1f %9.1f %7.2f %7.2f %6zu %6llu %9lld\n", row.target.c_str(),
                row.command.c_str(), row.sessions, fmt(spread_of(row.runs, throughput)).c_str(),
                fmt(spread_of(row.runs, [](const LoadResult& x) { return x.p50_us; }), "%.1f").c_str(),
                fmt(spread_of(row.runs, [](const LoadResult& x) { return x.p99_us; }), "%.1f").c_str(),
                spread_of(row.runs, [](const LoadResult& x) { return x.p999_us; }).median, max_us,
                spread_of(row.runs, [](const LoadResult& x) { return x.server_cores; }).median,
                spread_of(row.runs, [](const LoadResult& x) { return x.client_cores; }).median,
                row.runs.empty() ? 0 : row.runs.front().request_bytes, static_cast<unsigned long long>(errors),
                static_cast<long long>(growth));
  }
  std::printf("(srv cpu / cli cpu: cores busy on average over the window; bytes: one command frame;\n"
              " RSS +KB: the server's resident memory after a run minus before it, the largest of the runs)\n\n");
}

// rfind(x, 0) == 0 tests for a prefix, so every row whose target begins with "echo" gets a line.
// It is matched to the agent row that ran the compared command at the same N; echo rows without
// such a partner are skipped.
void print_comparison(const Report& r, const std::string& compared) {
  std::printf("Agent (%s) over the echo server, same sessions and frames, run by run (median [min-max]):\n",
              compared.c_str());
  std::printf("%-13s %5s %24s %24s %24s\n", "echo mode", "N", "throughput", "p50 agent/echo", "p99 agent/echo");
  for (const auto& echo : r.load) {
    if (echo.target.rfind("echo", 0) != 0) continue;
    const LoadRow* agent = find_load(r, "agent", compared, echo.sessions);
    if (!agent) continue;
    std::printf("%-13s %5zu %24s %24s %24s\n", echo.target.c_str(), echo.sessions,
                fmt(ratio(*agent, echo, throughput), "%.3f").c_str(),
                fmt(ratio(*agent, echo, [](const LoadResult& x) { return x.p50_us; }), "%.2f").c_str(),
                fmt(ratio(*agent, echo, [](const LoadResult& x) { return x.p99_us; }), "%.2f").c_str());
  }
  std::printf("\n");
}

void print_memory(const Report& r) {
  // The first line of the table's title; the column header follows.
  std::printf("Resident memory (VmRSS, KB): idle after start, with 1 and with N idle connections (paired for the agent)\n");
  std::printf("%-13s %5s %9s %9s %9s %10s %10s %11s %9s %8s\n", "target", "N", "idle", "with 1", "with N", "KB/conn",
              "marginal", "after load", "peak", "threads");
  for (const auto& m : r.memory) {
    const auto marginal = marginal_kb(m);
    // Shows "-" unless marginal_kb has a value, which needs two sessions or more.
    char marginal_text[32] = "-";
    if (marginal) std::snprintf(marginal_text, sizeof marginal_text, "%.1f", *marginal);
    std::printf("%-13s %5zu %9llu %9llu %9llu %10.1f %10s %11llu %9llu %8d\n", m.target.c_str(), m.sessions,
                static_cast<unsigned long long>(m.idle_kb), static_cast<unsigned long long>(m.first_kb),
                static_cast<unsigned long long>(m.connected_kb), per_connection_kb(m), marginal_text,
                static_cast<unsigned long long>(m.after_load_kb), static_cast<unsigned long long>(m.peak_kb),
                m.threads);
  }
  std::printf("(KB/conn: (with N - idle) / N; marginal: (with N - with 1) / (N - 1))\n\n");
}

// Throughput and p50 targets use only rows whose target is exactly "echo". Other echo modes appear
// in the comparison table but are not judged.
void print_targets(const Report& r, const std::string& compared) {
  std::printf("Targets (reported, not enforced; median [min-max] of the runs; ratios run by run):\n");
  for (const auto& echo : r.load) {
    if (echo.target != "echo") continue;
    const LoadRow* agent = find_load(r, "agent", compared, echo.sessions);
    if (!agent) continue;
    const std::string n = " at N=" + std::to_string(echo.sessions);
    Spread share = ratio(*agent, echo, throughput);
    // Scales the ratios to percent, so a median of 0.87 is shown as 87 % against the 85 % target.
    share = {100 * share.median, 100 * share.min, 100 * share.max};
    verdict_spread("agent throughput / echo server's" + n, share, 100 * kTargetThroughputShare, false, "%");
    verdict_spread("agent p50 / echo server's" + n, ratio(*agent, echo, [](const LoadResult& x) { return x.p50_us; }),
                   kTargetP50Ratio, true, "x");
  }
  for (const auto& row : r.load) {
    // Judges every agent row whose command begins with "list_apps", which includes the searches.
    if (row.target != "agent" || row.command.rfind("list_apps", 0) != 0) continue;
    const std::string what = row.command + " over " + std::to_string(r.catalog) + ", N=" + std::to_string(row.sessions);
    // The 1000 µs p50 target is set for one session only, so it is judged only for N = 1.
    if (row.sessions == 1)
      verdict_spread(what + ": p50", spread_of(row.runs, [](const LoadResult& x) { return x.p50_us; }),
                     kTargetListP50Us, true, "us");
    std::int64_t growth = 0;
    for (auto g : row.rss_growth_kb) growth = std::max(growth, g);
    verdict(what + ": RSS growth", static_cast<double>(growth), kTargetListRssGrowthKb, true, "KB");
    // The searches against the agent's own echo command, as in the callgrind mode but in time.
    const auto target = kTargetSearchInstructionRatios.find(row.command);
    // The agent's own "bench" row at the same N is the denominator. Without one, or for plain
    // list_apps, which has no entry in the map, the search ratio is not printed.
    const LoadRow* echo = find_load(r, "agent", "bench", row.sessions);
    if (target != kTargetSearchInstructionRatios.end() && echo)
      verdict_spread(what + ": p50 / the agent's echo p50",
                     ratio(row, *echo, [](const LoadResult& x) { return x.p50_us; }), target->second, true, "x");
  }
  // idle_max covers only agent rows, but n is the largest session count over every target's rows.
  double idle_max = 0;
  std::size_t n = 0;
  for (const auto& m : r.memory) {
    if (m.target == "agent") idle_max = std::max(idle_max, static_cast<double>(m.idle_kb));
    n = std::max(n, m.sessions);
  }
  verdict("agent idle RSS (largest of the starts)", idle_max, kTargetIdleKb, true, "KB");
  // If the agent has no memory row at that largest N, both per-connection verdicts are skipped.
  if (const MemoryRow* m = find_memory(r, "agent", n)) {
    verdict("agent RSS per idle paired connection, N=" + std::to_string(n), per_connection_kb(*m),
            kTargetPerConnectionKb, true, "KB");
    if (auto marginal = marginal_kb(*m))
      verdict("  the same beyond the first connection", *marginal, kTargetPerConnectionKb, true, "KB");
  }
}

}  // namespace

// Every section reads the same report; compared names the agent command to set against the echo
// server, for example "bench".
void print_report(const Report& report, const std::string& compared) {
  print_load(report);
  print_comparison(report, compared);
  print_memory(report);
  print_targets(report, compared);
}

// Every count is divided by the row's number of commands. That includes work the server's idle
// threads did in the meantime, as the printed note says.
void print_callgrind_report(const std::vector<CallgrindRow>& rows, const std::string& compared, std::size_t catalog) {
  std::printf("Callgrind: one session, every thread of the server counted, per command; catalog %zu applications\n",
              catalog);
  std::printf("%-13s %-16s %9s %14s %12s %10s\n", "target", "command", "commands", "instructions", "allocations",
              "locks");
  // Per-command figure; a row with zero commands yields 0.
  auto per = [](const CallgrindRow& row, std::uint64_t value) {
    return row.commands ? static_cast<double>(value) / static_cast<double>(row.commands) : 0.0;
  };
  for (const auto& row : rows) {
    std::printf("%-13s %-16s %9llu %14.0f %12.1f %10.1f\n", row.target.c_str(), row.command.c_str(),
                static_cast<unsigned long long>(row.commands), per(row, row.counts.instructions),
                per(row, row.counts.allocations), per(row, row.counts.locks));
  }
  std::printf("(allocations: calls to malloc, calloc, realloc and the aligned ones; locks: pthread_mutex_lock and\n"
              " pthread_mutex_trylock; both include what the server's idle threads did meanwhile)\n\n");
  const CallgrindRow* agent = nullptr;
  const CallgrindRow* echo = nullptr;
  // When several rows match, the last one wins for both agent and echo.
  for (const auto& row : rows) {
    if (row.target == "agent" && row.command == compared) agent = &row;
    if (row.target == "echo") echo = &row;
  }
  std::printf("Targets (reported, not enforced):\n");
  // The agent-to-echo instruction ratio and the allocation target hold only for the "bench"
  // command. A zero echo instruction count skips the line instead of dividing by it.
  if (agent && echo && echo->counts.instructions && compared == "bench")
    verdict("agent instructions / echo server's (" + compared + ")",
            per(*agent, agent->counts.instructions) / per(*echo, echo->counts.instructions), kTargetInstructionRatio,
            true, "x");
  if (agent && compared == "bench")
    verdict("agent allocations per command (" + compared + ")", per(*agent, agent->counts.allocations),
            kTargetAllocations, true, "");
  // The list_apps figures against the echo server's command, whatever frames it echoed, and
  // the searches against the agent's own echo command.
  const CallgrindRow* agent_echo = nullptr;
  for (const auto& row : rows)
    if (row.target == "agent" && row.command == "bench") agent_echo = &row;
  for (const auto& row : rows) {
    if (row.target != "agent" || row.command.rfind("list_apps", 0) != 0) continue;
    // Plain list_apps is set against the echo server's command; the searches further down are set
    // against the agent's own "bench" row.
    if (row.command == "list_apps" && echo && echo->counts.instructions) {
      verdict("agent " + row.command + " instructions / echo server's command",
              per(row, row.counts.instructions) / per(*echo, echo->counts.instructions), kTargetListInstructionRatio,
              true, "x");
      verdict("agent " + row.command + " allocations per command", per(row, row.counts.allocations),
              kTargetListAllocations, true, "");
    }
    const auto target = kTargetSearchInstructionRatios.find(row.command);
    // A search without a target entry, or with no usable agent "bench" row, gets no ratio and no
    // per-step lines.
    if (target == kTargetSearchInstructionRatios.end() || !agent_echo || !agent_echo->counts.instructions) continue;
    // The targets were set for a 10,000-application catalog, so any other size marks the line with
    // that note.
    const std::string set_for = catalog == 10000 ? "" : " (set for 10,000)";
    const double echo_per = per(*agent_echo, agent_echo->counts.instructions);
    verdict("agent " + row.command + " instructions / agent's echo" + set_for,
            per(row, row.counts.instructions) / echo_per, target->second, true, "x");
    // steps pairs each typed query with its own count. They are only listed and judged when
    // present.
    if (row.steps.empty()) continue;
    // Each step of the typed words alone: the target holds for every one of them.
    std::printf("    each step alone / agent's echo:");
    double dearest = 0;
    std::string dearest_query;
    std::size_t over = 0;
    for (std::size_t k = 0; k < row.steps.size(); ++k) {
      // Each step's count is divided by the agent's echo instructions per command. Beyond the
      // "dearest step" verdict, the count of steps over the target is also printed.
      const double ratio = static_cast<double>(row.steps[k].second) / echo_per;
      // Starts a new indented line every 8 steps.
      std::printf("%s \"%s\" %.2f", k % 8 == 0 ? "\n     " : "", row.steps[k].first.c_str(), ratio);
      if (ratio > target->second) ++over;
      // Keeps the largest ratio and its query. Starting from 0 means the query stays empty if no
      // step is above 0.
      if (ratio > dearest) dearest = ratio, dearest_query = row.steps[k].first;
    }
    std::printf("\n");
    verdict("agent " + row.command + ", dearest step (\"" + dearest_query + "\") / agent's echo" + set_for, dearest,
            target->second, true, "x");
    std::printf("    %zu of %zu steps above the target\n", over, row.steps.size());
  }
}

// Wall-clock start-up times first, then optional callgrind counts of the start-up, then the
// targets.
void print_startup_report(const std::vector<StartupRow>& rows, const std::vector<StartupCallgrindRow>& counted,
                          std::size_t catalog) {
  std::printf("Start to listening (fork to the first accepted TCP connection) and to a trusted phone's first\n"
              "list_apps page (connected once the agent listens), ms, median [min-max]:\n");
  std::printf("%-22s %5s %26s %26s %20s\n", "target", "runs", "to listening", "to first page", "RSS KB (median)");
  std::map<std::string, const StartupRow*> by_name;
  for (const auto& row : rows) {
    // Copied to double because spread works on doubles.
    std::vector<double> rss(row.rss_kb.begin(), row.rss_kb.end());
    std::printf("%-22s %5zu %26s %26s %20.0f\n", row.target.c_str(), row.ms.size(), fmt(spread(row.ms), "%.1f").c_str(),
                row.first_page_ms.empty() ? "-" : fmt(spread(row.first_page_ms), "%.1f").c_str(), spread(rss).median);
    // Keyed by target name; a repeated name keeps its last row.
    by_name[row.target] = &row;
  }
  std::printf("(the runs of the three alternate, so that a change in the machine's load touches each alike; the\n"
              " agent's data folders hold one trusted phone, the catalog's also %zu manual applications)\n\n",
              catalog);
  // The callgrind table is printed only when the first counted row has runs.
  if (!counted.empty() && !counted.front().runs.empty()) {
    std::printf("Start to the first page under callgrind, %zu manual applications, every thread, all the start-up's\n"
                "work included; millions of instructions, median [min-max] of the starts:\n", catalog);
    std::printf("%-32s %5s %26s %26s %26s\n", "", "runs", "start to first page", "catalog merges (calls)",
                "reading written items");
    for (const auto& row : counted) {
      std::vector<double> total, merges, decodes, merge_calls;
      for (const auto& run : row.runs) {
        // Instruction counts are shown in millions. Merge calls stay a raw count and only their
        // median is printed.
        total.push_back(static_cast<double>(run.instructions) / 1e6);
        merges.push_back(static_cast<double>(run.merges.instructions) / 1e6);
        merge_calls.push_back(static_cast<double>(run.merges.calls));
        decodes.push_back(static_cast<double>(run.decodes.instructions) / 1e6);
      }
      std::printf("%-32s %5zu %26s %19s (%4.0f) %26s\n", row.label.c_str(), row.runs.size(),
                  fmt(spread(total), "%.1f").c_str(), fmt(spread(merges), "%.1f").c_str(), spread(merge_calls).median,
                  fmt(spread(decodes), "%.1f").c_str());
    }
    std::printf("\n");
  }
  std::printf("Targets (reported, not enforced):\n");
  // count() is checked before operator[], so a missing name gives nullptr instead of inserting an
  // empty entry into the map.
  const StartupRow* listener = by_name.count("listener") ? by_name["listener"] : nullptr;
  const StartupRow* empty = by_name.count("agent") ? by_name["agent"] : nullptr;
  const StartupRow* full = by_name.count("agent+catalog") ? by_name["agent+catalog"] : nullptr;
  if (listener && empty) {
    std::vector<double> ratios;
    // Pairs the i-th start of each target. Because the runs alternate, index i of both ran close
    // together in time.
    for (std::size_t i = 0; i < std::min(listener->ms.size(), empty->ms.size()); ++i)
      ratios.push_back(empty->ms[i] / listener->ms[i]);
    verdict_spread("agent (empty data folder) / trivial listener, run by run", spread(ratios), kTargetStartupRatio,
                   true, "x");
  }
  if (full)
    verdict_spread("agent with " + std::to_string(catalog) + " manual applications", spread(full->ms),
                   kTargetStartupCatalogMs, true, "ms");
  if (full && empty) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(full->ms.size(), empty->ms.size()); ++i)
      ratios.push_back(full->ms[i] / empty->ms[i]);
    verdict_spread("agent with the catalog / empty data folder, run by run", spread(ratios),
                   kTargetStartupCatalogRatio, true, "x");
  }
  // Needs exactly two counted rows with equal numbers of runs. Per the verdict text, row 0 asks
  // for the first page during the pre-warm and row 1 after it. For example 101 M / 100 M gives
  // 1.01, which just meets the target.
  if (counted.size() == 2 && !counted[0].runs.empty() && counted[0].runs.size() == counted[1].runs.size()) {
    // Run by run: the starts of one run follow each other.
    std::vector<double> ratios, decodes;
    for (std::size_t i = 0; i < counted[0].runs.size(); ++i) {
      ratios.push_back(static_cast<double>(counted[0].runs[i].instructions) /
                       static_cast<double>(counted[1].runs[i].instructions));
      // The decode figures of both rows go into one spread, so it holds twice as many values as
      // there are runs.
      for (const auto& row : counted) decodes.push_back(static_cast<double>(row.runs[i].decodes.instructions) / 1e6);
    }
    verdict_spread("first page asked during the pre-warm / after it, run by run", spread(ratios),
                   kTargetStartupDuringPrewarmRatio, true, "x");
    // A target of 0 means any reading back of written items at start-up shows as missed.
    verdict_spread("reading written items back during the start (M instructions)", spread(decodes), 0, true, "M");
  }
}

namespace {

// Sums every thread's wake-ups and divides by the run's length; a zero-length run gives 0.
double wakeups_per_second(const IdleRow& row) {
  std::uint64_t total = 0;
  for (const auto& t : row.threads) total += t.wakeups;
  return row.seconds > 0 ? static_cast<double>(total) / row.seconds : 0;
}

void print_idle_rows(const std::vector<IdleRow>& rows) {
  for (const auto& row : rows) {
    std::printf("  %-28s %.0f s, %zu threads, %.2f wake-ups per second; per thread:", row.label.c_str(), row.seconds,
                row.threads.size(), wakeups_per_second(row));
    for (const auto& t : row.threads) std::printf(" %llu", static_cast<unsigned long long>(t.wakeups));
    std::printf("\n");
  }
}

Spread rate_spread(const std::vector<IdleRow>& rows) {
  std::vector<double> rates;
  for (const auto& row : rows) rates.push_back(wakeups_per_second(row));
  return spread(rates);
}

Spread kb_spread(const std::vector<std::uint64_t>& kb) { return spread(std::vector<double>(kb.begin(), kb.end())); }

// samples is a pointer to a member, choosing which sample vector of each run to use. Each run's
// median is converted from microseconds to ms, then the spread is taken over those medians.
Spread p50_ms(const std::vector<LatencyRun>& runs, std::vector<double> LatencyRun::*samples) {
  std::vector<double> p50s;
  for (const auto& run : runs) p50s.push_back(spread(run.*samples).median / 1000.0);
  return spread(p50s);
}

}  // namespace

void print_idle_report(const IdleReport& r) {
  // Prints one line per run for the run without a phone and for the runs with paired phones, then
  // the idle memory and the targets.
  std::printf("Idle wake-ups (voluntary and involuntary context switches of every thread, from\n"
              "/proc/<pid>/task/*/status), one row per run:\n");
  print_idle_rows(r.no_phone);
  print_idle_rows(r.phones_rows);
  std::printf("Idle resident memory (VmRSS after start-up's work), KB, median [min-max] of the starts:\n");
  std::printf("  empty data folder %s; with %zu manual applications %s\n\n", fmt(kb_spread(r.rss_empty_kb)).c_str(),
              r.catalog, fmt(kb_spread(r.rss_catalog_kb)).c_str());
  std::printf("Targets (reported, not enforced; median [min-max] of the runs):\n");
  verdict_spread("wake-ups per second, no phone", rate_spread(r.no_phone), kTargetIdleWakeups, true, "/s");
  verdict_spread("wake-ups per second, " + std::to_string(r.phones) + " paired phones", rate_spread(r.phones_rows),
                 kTargetIdlePhonesWakeups, true, "/s");
  const Spread kb = kb_spread(r.rss_catalog_kb);
  verdict_spread("idle RSS with " + std::to_string(r.catalog) + " manual applications",
                 {kb.median / 1024, kb.min / 1024, kb.max / 1024}, kTargetIdleCatalogKb / 1024, true, "MB");
}

void print_latency_report(const std::vector<LatencyRun>& runs) {
  // Nearest-rank percentile on a sorted copy, returned in ms. The index is p * (n - 1) rounded
  // half up. For example n = 10 and p = 0.5 give 4.5 + 0.5 = 5, so v[5]; n = 101 and p = 0.99 give
  // v[99]. An empty set gives 0.
  const auto at = [](std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)] / 1000.0;
  };
  std::printf("Latency on loopback, ms: each run's p50 and p99, one run per row:\n");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const LatencyRun& r = runs[i];
    std::printf("  run %zu: Allow -> pairing_approved + both snapshots (%zu phones): p50 %.3f p99 %.3f;"
                " trusted handshake -> ack + both snapshots (%zu): p50 %.3f p99 %.3f\n",
                i + 1, r.pairing_us.size(), at(r.pairing_us, 0.5), at(r.pairing_us, 0.99), r.handshake_us.size(),
                at(r.handshake_us, 0.5), at(r.handshake_us, 0.99));
    // The superseding line is printed only for runs that measured it.
    if (!r.supersede_us.empty())
      std::printf("         beside %zu idle trusted phones, trusted handshake (%zu each): plain p50 %.3f p99 %.3f;"
                  " superseding a live session p50 %.3f p99 %.3f\n",
                  r.idle_phones, r.plain_us.size(), at(r.plain_us, 0.5), at(r.plain_us, 0.99),
                  at(r.supersede_us, 0.5), at(r.supersede_us, 0.99));
  }
  std::printf("\nTargets (reported, not enforced; median [min-max] of the runs' p50, ratios run by run):\n");
  verdict_spread("trusted handshake -> ack and both snapshots, p50", p50_ms(runs, &LatencyRun::handshake_us),
                 kTargetHandshakeP50Us / 1000, true, "ms");
  verdict_spread("prompt pairing: Allow -> approved and both snapshots, p50", p50_ms(runs, &LatencyRun::pairing_us),
                 kTargetPairingP50Us / 1000, true, "ms");
  std::vector<double> ratios;
  for (const auto& r : runs)
    if (!r.supersede_us.empty() && at(r.plain_us, 0.5) > 0) ratios.push_back(at(r.supersede_us, 0.5) / at(r.plain_us, 0.5));
  if (!ratios.empty())
    verdict_spread("superseding / plain trusted handshake p50, beside " + std::to_string(runs.front().idle_phones) +
                       " idle phones",
                   spread(ratios), kTargetSupersedeRatio, true, "x");
}

// Prints one line per run, then judges how much a searching phone on the same network worker slows
// another phone's echo.
void print_interference_report(const InterferenceReport& r) {
  std::printf("A phone's echo command alone and beside a phone on the same network worker that searches %zu\n"
              "applications for another word at each command (%zu workers), one run per row:\n",
              r.catalog, r.workers);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    const InterferenceRun& x = r.runs[i];
    std::printf("  run %zu: echo alone p50 %.1f us p99 %.1f us; beside the search p50 %.1f us p99 %.1f us;"
                " the search %.0f cmds/s p50 %.1f us, %llu errors\n",
                i + 1, x.alone.p50_us, x.alone.p99_us, x.beside.p50_us, x.beside.p99_us, throughput(x.search),
                x.search.p50_us, static_cast<unsigned long long>(x.alone.errors + x.beside.errors + x.search.errors));
    // A run whose echo p50 alone is zero is left out of the ratios. The error count above sums all
    // three measurements of the run.
    if (x.alone.p50_us > 0) ratios.push_back(x.beside.p50_us / x.alone.p50_us);
  }
  std::printf("\nTargets (reported, not enforced; ratios run by run):\n");
  verdict_spread("echo p50 beside the search / alone", spread(ratios), kTargetInterferenceP50Ratio, true, "x");
}

}  // namespace quorvane::bench
