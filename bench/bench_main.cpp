// bench_load: the agent's first load benchmark. For each session count it starts the
// console host with a fresh data folder, reads its idle resident memory, opens and pairs
// N phones (through the prompt), reads the memory again, then drives each command for a
// fixed time; then the same sessions and frames against the bare Beast echo server. Ends
// with a summary table. Not a test: the figures depend on the machine and its load.
//
//   bench_load --agent PATH --echo PATH [--sessions 1,10,100] [--seconds 10] [--warmup 1]
//              [--commands bench,list_apps] [--pad BYTES] [--client-threads 3]
//              [--echo-threads 2] [--echo-modes plain,hop,json,hop+json] [--agent-log FILE]

#include "load_client.hpp"
#include "report.hpp"
#include "targets.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace quorvane::bench {
namespace {

struct Options {
  std::string agent;
  std::string echo;
  std::vector<std::size_t> sessions{1, 10, 100};
  double seconds = 10;
  double warmup = 1;
  std::vector<std::string> commands{"bench", "list_apps"};
  std::size_t pad = 0;
  std::size_t client_threads = 3;
  int echo_threads = 2;
  std::vector<std::string> echo_modes{"plain"};
  std::string agent_log = "/dev/null";
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + key);
    const std::string value = argv[++i];
    if (key == "--agent") o.agent = value;
    else if (key == "--echo") o.echo = value;
    else if (key == "--sessions") {
      o.sessions.clear();
      for (const auto& s : split(value)) o.sessions.push_back(std::stoul(s));
    } else if (key == "--seconds") o.seconds = std::stod(value);
    else if (key == "--warmup") o.warmup = std::stod(value);
    else if (key == "--commands") o.commands = split(value);
    else if (key == "--pad") o.pad = std::stoul(value);
    else if (key == "--client-threads") o.client_threads = std::stoul(value);
    else if (key == "--echo-threads") o.echo_threads = std::stoi(value);
    else if (key == "--echo-modes") o.echo_modes = split(value);
    else if (key == "--agent-log") o.agent_log = value;
    else throw std::runtime_error("unknown option " + key);
  }
  if (o.agent.empty() || o.echo.empty()) throw std::runtime_error("--agent and --echo are required");
  if (o.commands.empty()) throw std::runtime_error("--commands names no command");
  return o;
}

std::chrono::milliseconds ms(double seconds) { return std::chrono::milliseconds(static_cast<long>(seconds * 1000)); }

// Lets allocations and start-up threads settle before memory is read.
void settle() { std::this_thread::sleep_for(700ms); }

std::string fmt_seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

void progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
  std::fflush(stderr);
}

// Memory idle, memory with n connections (paired where the target pairs), then the load.
void measure(Target& target, const Options& o, std::size_t n, const std::vector<std::string>& commands,
             Report& report) {
  const std::string label = target.name() + " N=" + std::to_string(n);
  settle();
  MemoryRow memory{target.name(), n};
  memory.idle_kb = read_proc_stats(target.pid()).rss_kb;
  // One connection first, then the rest: the second figure is the steady cost of one more
  // connection, without the first one's one-off allocations.
  SessionPool pool(target.port(), o.client_threads);
  const std::vector<std::size_t> goals = n > 1 ? std::vector<std::size_t>{1, n} : std::vector<std::size_t>{1};
  for (std::size_t goal : goals) {
    pool.add(goal - pool.size());
    if (target.needs_pairing()) {
      progress(label + ": pairing " + std::to_string(goal));
      pool.pair_new(target);
    }
    settle();
    const std::uint64_t rss_kb = read_proc_stats(target.pid()).rss_kb;
    if (goal == 1) memory.first_kb = rss_kb;
    if (goal == n) memory.connected_kb = rss_kb;
  }
  for (const auto& command : commands) {
    progress(label + ": " + command + " for " + fmt_seconds(o.seconds));
    LoadPlan plan{command, o.pad, ms(o.warmup), ms(o.seconds)};
    report.load.push_back({target.name(), command, n, pool.run(plan, target.pid())});
  }
  const ProcStats after = read_proc_stats(target.pid());
  memory.after_load_kb = after.rss_kb;
  memory.peak_kb = after.hwm_kb;
  memory.threads = after.threads;
  report.memory.push_back(memory);
}

// Ends the whole run if it hangs (a server that stops answering): children die with us.
void start_watchdog(const Options& o) {
  double budget = 60;
  for (std::size_t n : o.sessions)
    budget += 30 + (o.warmup + o.seconds + 2) * static_cast<double>(o.commands.size() + o.echo_modes.size()) + 0.05 * static_cast<double>(n);
  std::thread([budget] {
    std::this_thread::sleep_for(ms(budget));
    std::fprintf(stderr, "bench: no result after %.0f s; giving up\n", budget);
    std::_Exit(3);
  }).detach();
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  using namespace quorvane::bench;
  try {
    const Options o = parse_options(argc, argv);
    start_watchdog(o);
    Report report;
    report.seconds = o.seconds;
    report.client_threads = o.client_threads;
    report.echo_threads = o.echo_threads;
    for (std::size_t n : o.sessions) {
      if (n == 0) throw std::runtime_error("--sessions: a count must be at least 1");
      {
        AgentTarget agent(o.agent, o.agent_log);
        measure(agent, o, n, o.commands, report);
      }
      for (const auto& mode : o.echo_modes) {
        // The echo server gets the agent's first command's frames.
        EchoTarget echo(o.echo, o.echo_threads, mode);
        measure(echo, o, n, {o.commands.front()}, report);
      }
    }
    print_report(report, o.commands.front());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
}
