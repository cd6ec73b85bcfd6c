#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace quorvane::bench {
namespace {

// Session count the targets are stated for, else the largest one run.
constexpr std::size_t kTargetSessions = 100;
constexpr double kTargetP99Us = 1000;
constexpr double kTargetThroughputShare = 0.5;
constexpr double kTargetIdleKb = 10 * 1024;
constexpr double kTargetPerConnectionKb = 64;

const LoadRow* find_load(const Report& r, const std::string& target, const std::string& command, std::size_t n) {
  for (const auto& row : r.load)
    if (row.target == target && row.command == command && row.sessions == n) return &row;
  return nullptr;
}

const MemoryRow* find_memory(const Report& r, const std::string& target, std::size_t n) {
  for (const auto& row : r.memory)
    if (row.target == target && row.sessions == n) return &row;
  return nullptr;
}

// Beyond the first connection: what one more costs once the first one's one-off
// allocations (buffers, thread caches) are made. Needs two connections at least.
std::optional<double> marginal_kb(const MemoryRow& m) {
  if (m.sessions < 2) return std::nullopt;
  return (static_cast<double>(m.connected_kb) - static_cast<double>(m.first_kb)) / static_cast<double>(m.sessions - 1);
}

double per_connection_kb(const MemoryRow& m) {
  return m.sessions ? (static_cast<double>(m.connected_kb) - static_cast<double>(m.idle_kb)) /
                          static_cast<double>(m.sessions)
                    : 0;
}

// "met" or by how much it was missed; `at_most` tells which side is good.
void verdict(const char* what, double value, double target, bool at_most, const char* unit) {
  const bool met = at_most ? value <= target : value >= target;
  std::printf("  %-44s %10.1f %-5s target %s %.1f: %s", what, value, unit, at_most ? "<=" : ">=", target,
              met ? "met" : "MISSED");
  if (!met) std::printf(" by %.1f %s (%.2fx)", at_most ? value - target : target - value, unit, value / target);
  std::printf("\n");
}

void print_load(const Report& r) {
  std::printf("Load: %.0f s per row, one command in flight per session; client %zu threads, echo server %d threads\n",
              r.seconds, r.client_threads, r.echo_threads);
  std::printf("%-13s %-10s %5s %11s %9s %9s %9s %9s %8s %8s %6s %6s\n", "target", "command", "N", "cmds/s",
              "p50 us", "p99 us", "p99.9 us", "max us", "srv cpu", "cli cpu", "bytes", "errors");
  for (const auto& row : r.load) {
    const auto& x = row.result;
    std::printf("%-13s %-10s %5zu %11.0f %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %6zu %6llu\n", row.target.c_str(),
                row.command.c_str(), row.sessions, static_cast<double>(x.commands) / x.seconds, x.p50_us, x.p99_us,
                x.p999_us, x.max_us, x.server_cores, x.client_cores, x.request_bytes,
                static_cast<unsigned long long>(x.errors));
  }
  std::printf("(srv cpu / cli cpu: cores busy on average over the window; bytes: one command frame)\n\n");
}

void print_comparison(const Report& r, const std::string& compared) {
  std::printf("Agent (%s) against the echo server, same sessions and frames:\n", compared.c_str());
  std::printf("%5s %16s %16s %14s\n", "N", "throughput", "p50 agent/echo", "p99 agent/echo");
  for (const auto& echo : r.load) {
    if (echo.target != "echo") continue;
    const LoadRow* agent = find_load(r, "agent", compared, echo.sessions);
    if (!agent || echo.result.commands == 0) continue;
    const double share = static_cast<double>(agent->result.commands) / static_cast<double>(echo.result.commands);
    std::printf("%5zu %15.1f%% %15.2fx %13.2fx\n", echo.sessions, 100 * share,
                agent->result.p50_us / echo.result.p50_us, agent->result.p99_us / echo.result.p99_us);
  }
  std::printf("\n");
}

void print_memory(const Report& r) {
  std::printf("Resident memory (VmRSS, KB): idle after start, with 1 and with N idle connections (paired for the agent)\n");
  std::printf("%-13s %5s %9s %9s %9s %10s %10s %11s %9s %8s\n", "target", "N", "idle", "with 1", "with N", "KB/conn",
              "marginal", "after load", "peak", "threads");
  for (const auto& m : r.memory) {
    const auto marginal = marginal_kb(m);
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

void print_targets(const Report& r, const std::string& compared) {
  std::size_t n = 0;
  for (const auto& m : r.memory) n = std::max(n, m.sessions);
  for (const auto& m : r.memory)
    if (m.sessions == kTargetSessions) n = kTargetSessions;
  const LoadRow* agent = find_load(r, "agent", compared, n);
  const LoadRow* echo = find_load(r, "echo", compared, n);
  std::printf("Targets (reported, not enforced), N=%zu:\n", n);
  if (agent) verdict(("agent p99 (" + compared + ")").c_str(), agent->result.p99_us, kTargetP99Us, true, "us");
  if (agent && echo && echo->result.commands)
    verdict("agent throughput / echo server's", 100.0 * static_cast<double>(agent->result.commands) /
                                                    static_cast<double>(echo->result.commands),
            100 * kTargetThroughputShare, false, "%");
  double idle_max = 0;
  for (const auto& m : r.memory)
    if (m.target == "agent") idle_max = std::max(idle_max, static_cast<double>(m.idle_kb));
  verdict("agent idle RSS (largest of the runs)", idle_max, kTargetIdleKb, true, "KB");
  if (const MemoryRow* m = find_memory(r, "agent", n)) {
    verdict("agent RSS per idle paired connection", per_connection_kb(*m), kTargetPerConnectionKb, true, "KB");
    if (auto marginal = marginal_kb(*m))
      verdict("  the same beyond the first connection", *marginal, kTargetPerConnectionKb, true, "KB");
  }
}

}  // namespace

void print_report(const Report& report, const std::string& compared) {
  print_load(report);
  print_comparison(report, compared);
  print_memory(report);
  print_targets(report, compared);
}

}  // namespace quorvane::bench
