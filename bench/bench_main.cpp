// bench_load: the agent's benchmark. Six modes:
//   load       (default) for each session count: the console host (with a generated
//              catalog of manual applications) and the bare Beast echo server, each with
//              the same number of network workers; N phones opened and paired; then each
//              command driven for a fixed time, agent and echo server taking turns, run
//              `--repeat` times. Latency, throughput, CPU and resident memory.
//   callgrind  each server under valgrind's callgrind, one session: instructions,
//              allocations and mutex locks per command, for the agent and the echo server;
//              then the typed words' steps one at a time, each counted alone.
//   startup    start to listening and to a trusted phone's first list_apps page: a trivial
//              listener, the agent with an empty data folder and the agent with the
//              generated catalog, taking turns; then, under callgrind, the instructions from
//              start to that first page with the page asked during the catalog's pre-warm
//              and after it.
//   idle       the agent's threads' wake-ups per second while idle, without a phone and with
//              ten paired phones; its resident memory idle, with and without the catalog.
//   latency    a trusted phone's handshake and a prompt pairing's Allow, each to the phone
//              holding its answer and both snapshots; then, beside many idle trusted phones,
//              a trusted handshake that supersedes a live session of its phone and one that
//              does not, taking turns.
//   interference  a phone's echo commands alone and beside a phone on the same network
//              worker that searches the catalog for another word at each command.
// Not a test: the figures depend on the machine and its load.
//
//   bench_load --agent PATH --echo PATH [--mode load|callgrind|startup|idle|latency|interference]
//              [--sessions 1,10,100] [--seconds 5] [--warmup 1] [--repeat 3]
//              [--commands bench,list_apps,list_apps_query,list_apps_word,list_apps_typed]
//              [--catalog 10000] [--pad BYTES]
//              [--client-threads 3] [--workers N] [--echo-modes plain,hop,json,hop+json]
//              [--callgrind-commands 20000] [--callgrind-list-commands 500] [--startup-runs 15]
//              [--startup-callgrind-runs 3] [--idle-seconds 20] [--idle-phones 10]
//              [--latency-phones 20] [--latency-handshakes 100] [--latency-idle-phones 1000]
//              [--agent-log FILE]

#include "callgrind.hpp"
#include "load_client.hpp"
#include "report.hpp"
#include "targets.hpp"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string agent;
  std::string echo;
  std::string mode = "load";
  std::vector<std::size_t> sessions{1, 10, 100};
  double seconds = 5;
  double warmup = 1;
  std::size_t repeat = 3;
  std::vector<std::string> commands{"bench", "list_apps", "list_apps_query", "list_apps_word", "list_apps_typed"};
  std::size_t catalog = 10000;
  std::size_t pad = 0;
  std::size_t client_threads = 3;
  std::size_t workers = default_workers();
  std::vector<std::string> echo_modes{"plain"};
  std::uint64_t callgrind_commands = 20000;
  std::uint64_t callgrind_list_commands = 500;  // for list_apps, which costs far more per command
  std::size_t startup_runs = 15;
  std::size_t startup_callgrind_runs = 3;
  double idle_seconds = 20;
  std::size_t idle_phones = 10;
  std::size_t latency_phones = 20;
  std::size_t latency_handshakes = 100;
  std::size_t latency_idle_phones = 1000;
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
    else if (key == "--mode") o.mode = value;
    else if (key == "--sessions") {
      o.sessions.clear();
      for (const auto& s : split(value)) o.sessions.push_back(std::stoul(s));
    } else if (key == "--seconds") o.seconds = std::stod(value);
    else if (key == "--warmup") o.warmup = std::stod(value);
    else if (key == "--repeat") o.repeat = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--commands") o.commands = split(value);
    else if (key == "--catalog") o.catalog = std::stoul(value);
    else if (key == "--pad") o.pad = std::stoul(value);
    else if (key == "--client-threads") o.client_threads = std::stoul(value);
    else if (key == "--workers") o.workers = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--echo-modes") o.echo_modes = split(value);
    else if (key == "--callgrind-commands") o.callgrind_commands = std::max<std::uint64_t>(1, std::stoull(value));
    else if (key == "--callgrind-list-commands")
      o.callgrind_list_commands = std::max<std::uint64_t>(1, std::stoull(value));
    else if (key == "--startup-runs") o.startup_runs = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--startup-callgrind-runs") o.startup_callgrind_runs = std::stoul(value);
    else if (key == "--idle-seconds") o.idle_seconds = std::stod(value);
    else if (key == "--idle-phones") o.idle_phones = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--latency-phones") o.latency_phones = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--latency-handshakes") o.latency_handshakes = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--latency-idle-phones") o.latency_idle_phones = std::stoul(value);
    else if (key == "--agent-log") o.agent_log = value;
    else throw std::runtime_error("unknown option " + key);
  }
  if (o.agent.empty() || o.echo.empty()) throw std::runtime_error("--agent and --echo are required");
  if (o.commands.empty()) throw std::runtime_error("--commands names no command");
  for (const auto& c : o.commands)
    if (!command_shape(c))
      throw std::runtime_error("unknown command " + c +
                               " (bench, list_apps, list_apps_query, list_apps_word, list_apps_typed)");
  for (std::size_t n : o.sessions)
    if (n == 0) throw std::runtime_error("--sessions: a count must be at least 1");
  if (o.mode != "load" && o.mode != "callgrind" && o.mode != "startup" && o.mode != "idle" && o.mode != "latency" &&
      o.mode != "interference")
    throw std::runtime_error("unknown mode " + o.mode);
  return o;
}

std::chrono::milliseconds ms(double seconds) { return std::chrono::milliseconds(static_cast<long>(seconds * 1000)); }

// What the list_apps replies of this command must say their totals are, one per payload of
// its shape; none for other commands.
std::vector<std::uint64_t> expected_totals(const std::string& command, const Options& o) {
  if (command == "list_apps") return {o.catalog};
  std::vector<std::uint64_t> totals;
  const std::optional<CommandShape> shape = command_shape(command);
  if (shape && shape->message == "list_apps")
    for (const auto& query : shape->queries) totals.push_back(generated_query_matches(o.catalog, query));
  return totals;
}

// Lets allocations and start-up threads settle before memory is read.
void settle() { std::this_thread::sleep_for(700ms); }

void progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
  std::fflush(stderr);
}

// A server with its sessions open (and paired where it pairs).
struct Prepared {
  Target* target;
  std::unique_ptr<SessionPool> pool;
  std::vector<std::string> commands;
  MemoryRow memory;
};

// Memory idle, memory with one and with n connections (paired where the target pairs).
Prepared prepare(Target& target, const Options& o, std::size_t n, const std::vector<std::string>& commands) {
  Prepared p{&target, std::make_unique<SessionPool>(target.port(), o.client_threads), commands,
             MemoryRow{target.name(), n}};
  const std::string label = target.name() + " N=" + std::to_string(n);
  settle();
  p.memory.idle_kb = read_proc_stats(target.pid()).rss_kb;
  // One connection first, then the rest: the second figure is the steady cost of one more
  // connection, without the first one's one-off allocations.
  const std::vector<std::size_t> goals = n > 1 ? std::vector<std::size_t>{1, n} : std::vector<std::size_t>{1};
  for (std::size_t goal : goals) {
    if (target.needs_pairing()) {
      progress(label + ": pairing " + std::to_string(goal));
      // Each phone pairs before the next connects: the agent keeps only a few unpaired
      // connections of one address and closes the oldest.
      while (p.pool->size() < goal) {
        p.pool->add(1);
        p.pool->pair_new(target);
      }
    } else {
      p.pool->add(goal - p.pool->size());
    }
    settle();
    const std::uint64_t rss_kb = read_proc_stats(target.pid()).rss_kb;
    if (goal == 1) p.memory.first_kb = rss_kb;
    if (goal == n) p.memory.connected_kb = rss_kb;
  }
  return p;
}

LoadRow& row_for(Report& report, const std::string& target, const std::string& command, std::size_t n) {
  for (auto& row : report.load)
    if (row.target == target && row.command == command && row.sessions == n) return row;
  report.load.push_back({target, command, n, {}, {}});
  return report.load.back();
}

// The servers take turns, run by run, so that a change in the machine's load over the
// minutes of a row touches each of them alike.
void run_load(const Options& o) {
  Report report;
  report.seconds = o.seconds;
  report.repeat = o.repeat;
  report.client_threads = o.client_threads;
  report.workers = o.workers;
  report.catalog = o.catalog;
  for (std::size_t n : o.sessions) {
    AgentTarget agent(o.agent, o.agent_log, o.workers, o.catalog);
    std::vector<std::unique_ptr<EchoTarget>> echoes;
    for (const auto& mode : o.echo_modes) echoes.push_back(std::make_unique<EchoTarget>(o.echo, o.workers, mode));
    std::vector<Prepared> servers;
    servers.push_back(prepare(agent, o, n, o.commands));
    // The echo server gets the agent's first command's frames.
    for (auto& echo : echoes) servers.push_back(prepare(*echo, o, n, {o.commands.front()}));
    for (std::size_t rep = 1; rep <= o.repeat; ++rep) {
      for (auto& s : servers) {
        for (const auto& command : s.commands) {
          progress(s.target->name() + " N=" + std::to_string(n) + ": " + command + ", run " + std::to_string(rep) +
                   " of " + std::to_string(o.repeat));
          const std::uint64_t before_kb = read_proc_stats(s.target->pid()).rss_kb;
          LoadPlan plan{command, o.pad, ms(o.warmup), ms(o.seconds), 0, {}};
          if (s.target->needs_pairing()) plan.expected_totals = expected_totals(command, o);
          LoadResult result = s.pool->run(plan, s.target->pid());
          LoadRow& row = row_for(report, s.target->name(), command, n);
          row.rss_growth_kb.push_back(static_cast<std::int64_t>(result.server_after.rss_kb) -
                                      static_cast<std::int64_t>(before_kb));
          row.runs.push_back(result);
        }
      }
    }
    for (auto& s : servers) {
      const ProcStats after = read_proc_stats(s.target->pid());
      s.memory.after_load_kb = after.rss_kb;
      s.memory.peak_kb = after.hwm_kb;
      s.memory.threads = after.threads;
      report.memory.push_back(s.memory);
    }
  }
  print_report(report, o.commands.front());
}

// Returns once the server has used no more than a sliver of a core for half a second (or
// after a minute): under callgrind the agent's start-up work (the catalog's pre-warm, on a
// thread of its own) takes seconds, and whatever of it fell into the counted window would
// be put on the commands.
void wait_until_idle(pid_t pid) {
  const auto deadline = Clock::now() + 60s;
  double last = read_proc_stats(pid).cpu_seconds;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(500ms);
    const double now = read_proc_stats(pid).cpu_seconds;
    if (now - last < 0.02) return;
    last = now;
  }
}

// One server under callgrind: its start-up work over, warm up, zero the counters, `count`
// commands, dump.
CallgrindRow measure_callgrind(Target& target, const std::string& out_file, const Options& o,
                               const std::string& command) {
  wait_until_idle(target.pid());
  SessionPool pool(target.port(), 1);
  pool.add(1);
  if (target.needs_pairing()) pool.pair_new(target);
  const std::uint64_t count = command.rfind("list_apps", 0) == 0 ? o.callgrind_list_commands : o.callgrind_commands;
  const std::uint64_t warm = std::max<std::uint64_t>(20, count / 10);
  progress(target.name() + ": " + command + ", " + std::to_string(warm) + " commands to warm up");
  const auto totals = target.needs_pairing() ? expected_totals(command, o) : std::vector<std::uint64_t>{};
  pool.run(LoadPlan{command, o.pad, {}, {}, warm, totals}, target.pid());
  callgrind_control(target.pid(), "-z");
  progress(target.name() + ": " + command + ", " + std::to_string(count) + " commands counted");
  const LoadResult result = pool.run(LoadPlan{command, o.pad, {}, {}, count, totals}, target.pid());
  callgrind_control(target.pid(), "-d");
  CallgrindRow row{target.name(), command, result.commands, read_callgrind_dump(out_file + ".1"), {}};
  if (result.errors) throw std::runtime_error(target.name() + ": error replies or wrong pages under callgrind");
  const auto per = [&](std::uint64_t v) { return std::to_string(row.commands ? v / row.commands : 0); };
  progress(target.name() + " " + command + ": " + per(row.counts.instructions) + " instructions, " +
           per(row.counts.allocations) + " allocations, " + per(row.counts.locks) + " locks per command");
  if (command == "list_apps_typed" && target.needs_pairing()) {
    // Then each step alone, in the order typed, so that each extends the one before as in
    // the counted run: the figure above is their mean, and some steps cost more than others.
    // A step's count also holds whatever an idle thread did meanwhile (the now-playing poll,
    // about 18,000 instructions once a second, falls in about one step in three of a pass):
    // the least of five passes.
    progress(target.name() + ": " + command + ", each step counted alone, five times");
    const CommandShape shape = *command_shape(command);
    int dump = 1;
    for (int pass = 0; pass < 5; ++pass) {
      for (std::size_t k = 0; k < shape.payloads.size(); ++k) {
        callgrind_control(target.pid(), "-z");
        const std::string reply = pool.command_with(0, shape.message, shape.payloads[k]);
        callgrind_control(target.pid(), "-d");
        if (reply.find("\"total\":" + std::to_string(totals[k]) + "}") == std::string::npos)
          throw std::runtime_error("the step \"" + shape.queries[k] + "\" answered " + reply.substr(0, 200));
        const std::uint64_t counted = read_callgrind_dump(out_file + "." + std::to_string(++dump)).instructions;
        if (pass == 0)
          row.steps.emplace_back(shape.queries[k], counted);
        else
          row.steps[k].second = std::min(row.steps[k].second, counted);
      }
    }
  }
  return row;
}

std::string temp_folder() {
  char tmpl[] = "/tmp/quorvane-callgrind-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void run_callgrind(const Options& o) {
  const std::string folder = temp_folder();
  std::vector<CallgrindRow> rows;
  int k = 0;
  for (const auto& command : o.commands) {
    const std::string out = folder + "/agent-" + std::to_string(k++);
    AgentTarget agent(o.agent, o.agent_log, o.workers, o.catalog, callgrind_wrapper(out));
    rows.push_back(measure_callgrind(agent, out, o, command));
  }
  for (const auto& mode : o.echo_modes) {
    const std::string out = folder + "/echo-" + std::to_string(k++);
    EchoTarget echo(o.echo, o.workers, mode, callgrind_wrapper(out));
    rows.push_back(measure_callgrind(echo, out, o, o.commands.front()));
  }
  print_callgrind_report(rows, o.commands.front(), o.catalog);
  std::printf("(dumps kept in %s; callgrind_annotate FILE shows where the instructions go)\n", folder.c_str());
}

// The functions whose calls the start-up's callgrind runs count: the catalog's merge, and
// reading a text back out of a written item.
constexpr const char* kMergeFunction = "make_merged_catalog(";
constexpr const char* kDecodeFunction = "read_written_json_string";

// Whether something accepts TCP connections on 127.0.0.1:port.
bool accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

struct StartFigures {
  double listen_ms = 0;       // start to the first accepted connection
  std::uint64_t rss_kb = 0;   // resident memory then
  double first_page_ms = 0;   // start to a trusted phone holding its first list_apps page
};

// Starts the program and waits until it accepts connections on 8765; with `first_page`,
// then connects generated trusted phone 0 and asks for the first list_apps page, which must
// hold `total` applications.
StartFigures time_start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                        bool first_page = false, std::size_t total = 0) {
  constexpr std::uint16_t kPort = 8765;
  if (accepts(kPort)) throw std::runtime_error("something already listens on 8765");
  const auto started = Clock::now();
  const auto since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  ChildProcess child(argv, env);
  while (!accepts(kPort)) {
    if (Clock::now() - started > 20s) throw std::runtime_error(argv.front() + " did not start listening");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  StartFigures figures;
  figures.listen_ms = since_start();
  figures.rss_kb = read_proc_stats(child.pid()).rss_kb;
  if (first_page) {
    SessionPool phone(kPort, 1);
    phone.add_trusted(0, 1);
    const std::string page = phone.command(0, "list_apps");
    figures.first_page_ms = since_start();
    if (page.find("\"total\":" + std::to_string(total) + "}") == std::string::npos)
      throw std::runtime_error("the first page says otherwise: " + page.substr(0, 200));
  }
  child.finish();
  return figures;
}

// Instructions from the agent's start (under callgrind, with the generated catalog) to a
// trusted phone's first list_apps page, all the start-up's work included: the page asked
// as soon as the agent listens (the handshake and the command sent back to back, so that
// the command comes while the catalog's pre-warm runs) or once that work is over. How many
// merges there were says whether the page made one of its own.
StartupCallgrindRun callgrind_first_page(const Options& o, const std::string& out, bool during_prewarm) {
  constexpr std::uint16_t kPort = 8765;
  if (accepts(kPort)) throw std::runtime_error("something already listens on 8765");
  const std::string home = temp_folder();
  write_agent_files(home, o.catalog, 1);
  // Threads take turns fairly under valgrind here: by default the one that runs keeps the
  // processor for long stretches, and the pre-warm's merge would be over before the phone's
  // command could come.
  std::vector<std::string> argv = callgrind_wrapper(out);
  argv.push_back("--fair-sched=yes");
  argv.insert(argv.end(), {o.agent, "--workers", std::to_string(o.workers)});
  ChildProcess agent(argv, {{"XDG_DATA_HOME", home}}, o.agent_log);
  const auto started = Clock::now();
  while (!accepts(kPort)) {
    if (Clock::now() - started > 180s) throw std::runtime_error("the agent did not start listening");
    std::this_thread::sleep_for(5ms);
  }
  if (!during_prewarm) wait_until_idle(agent.pid());
  {
    SessionPool phone(kPort, 1);
    const std::string page = phone.trusted_command(0, "list_apps");
    if (page.find("\"total\":" + std::to_string(o.catalog) + "}") == std::string::npos)
      throw std::runtime_error("the first page says otherwise: " + page.substr(0, 200));
  }
  wait_until_idle(agent.pid());
  callgrind_control(agent.pid(), "-d");
  const CallgrindCounts counts = read_callgrind_dump(out + ".1", {kMergeFunction, kDecodeFunction});
  agent.finish();
  std::filesystem::remove_all(home);
  StartupCallgrindRun run{counts.instructions, {}, {}};
  if (const auto it = counts.watched.find(kMergeFunction); it != counts.watched.end()) run.merges = it->second;
  if (const auto it = counts.watched.find(kDecodeFunction); it != counts.watched.end()) run.decodes = it->second;
  return run;
}

void run_startup(const Options& o) {
  // Both agent folders hold one trusted phone, which asks for the first page.
  const std::string catalog_home = temp_folder();
  write_agent_files(catalog_home, o.catalog, 1);
  std::vector<StartupRow> rows{{"listener", {}, {}, {}}, {"agent", {}, {}, {}}, {"agent+catalog", {}, {}, {}}};
  const std::string workers = std::to_string(o.workers);
  for (std::size_t run = 0; run <= o.startup_runs; ++run) {  // run 0 warms the caches and is not counted
    progress("start-up run " + std::to_string(run) + " of " + std::to_string(o.startup_runs));
    const std::string empty_home = temp_folder();
    write_agent_files(empty_home, 0, 1);
    auto listener = time_start({o.echo, "--threads", workers, "--port", "8765"}, {{"XDG_DATA_HOME", empty_home}});
    auto empty = time_start({o.agent, "--workers", workers}, {{"XDG_DATA_HOME", empty_home}}, true, 0);
    std::filesystem::remove_all(empty_home);
    // The agent writes its settings file at the first start; every run starts like the first.
    std::filesystem::remove(catalog_home + "/com.quorfen.quorvane.agent/settings.json");
    auto full = time_start({o.agent, "--workers", workers}, {{"XDG_DATA_HOME", catalog_home}}, true, o.catalog);
    if (run == 0) continue;
    const StartFigures figures[] = {listener, empty, full};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].ms.push_back(figures[i].listen_ms);
      rows[i].rss_kb.push_back(figures[i].rss_kb);
      if (i > 0) rows[i].first_page_ms.push_back(figures[i].first_page_ms);
    }
  }
  std::filesystem::remove_all(catalog_home);
  std::vector<StartupCallgrindRow> counted{{"page asked during the pre-warm", {}}, {"page asked after it", {}}};
  if (o.startup_callgrind_runs) {
    const std::string folder = temp_folder();
    for (std::size_t run = 1; run <= o.startup_callgrind_runs; ++run) {
      for (std::size_t k = 0; k < counted.size(); ++k) {
        progress("start-up under callgrind, run " + std::to_string(run) + " of " +
                 std::to_string(o.startup_callgrind_runs) + ": " + counted[k].label);
        const std::string out = folder + "/start-" + std::to_string(run) + "-" + std::to_string(k);
        counted[k].runs.push_back(callgrind_first_page(o, out, k == 0));
      }
    }
    std::printf("(start-up dumps kept in %s)\n", folder.c_str());
  }
  print_startup_report(rows, counted, o.catalog);
}

std::map<int, std::uint64_t> thread_switches(pid_t pid) {
  std::map<int, std::uint64_t> switches;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return switches;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(dir + "/" + entry->d_name + "/status");
    std::uint64_t total = 0;
    for (std::string line; std::getline(status, line);) {
      std::istringstream words(line);
      std::string key;
      std::uint64_t value = 0;
      words >> key >> value;
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") total += value;
    }
    switches[std::atoi(entry->d_name)] = total;
  }
  closedir(tasks);
  return switches;
}

IdleRow idle_window(const std::string& label, pid_t pid, const std::function<void()>& wait) {
  const auto before = thread_switches(pid);
  const auto started = Clock::now();
  wait();
  const auto after = thread_switches(pid);
  IdleRow row{label, std::chrono::duration<double>(Clock::now() - started).count(), {}};
  for (const auto& [tid, count] : after) {
    const auto it = before.find(tid);
    row.threads.push_back({tid, count - (it == before.end() ? 0 : it->second)});
  }
  return row;
}

void run_idle(const Options& o) {
  IdleReport report;
  report.phones = o.idle_phones;
  {
    AgentTarget agent(o.agent, o.agent_log, o.workers, 0);
    settle();
    report.rss_empty_kb.push_back(read_proc_stats(agent.pid()).rss_kb);
    for (std::size_t run = 1; run <= o.repeat; ++run) {
      progress("idle without a phone, run " + std::to_string(run) + " of " + std::to_string(o.repeat));
      report.no_phone.push_back(
          idle_window("no phone", agent.pid(), [&] { std::this_thread::sleep_for(ms(o.idle_seconds)); }));
    }
    SessionPool pool(agent.port(), 1);
    pool.add(o.idle_phones);
    pool.pair_new(agent);
    settle();
    for (std::size_t run = 1; run <= o.repeat; ++run) {
      progress("idle with " + std::to_string(o.idle_phones) + " paired phones, run " + std::to_string(run) + " of " +
               std::to_string(o.repeat));
      report.phones_rows.push_back(idle_window(std::to_string(o.idle_phones) + " paired phones", agent.pid(),
                                               [&] { pool.idle(ms(o.idle_seconds)); }));
    }
  }
  // Resident memory once the start-up's work (the catalog's pre-warm) is over, on fresh
  // starts with and without the generated catalog.
  for (std::size_t run = 1; run <= o.repeat; ++run) {
    progress("idle memory with " + std::to_string(o.catalog) + " manual applications, start " + std::to_string(run));
    AgentTarget with_catalog(o.agent, o.agent_log, o.workers, o.catalog);
    settle();
    settle();
    report.rss_catalog_kb.push_back(read_proc_stats(with_catalog.pid()).rss_kb);
    AgentTarget empty(o.agent, o.agent_log, o.workers, 0);
    settle();
    report.rss_empty_kb.push_back(read_proc_stats(empty.pid()).rss_kb);
  }
  report.catalog = o.catalog;
  print_idle_report(report);
}

// Beside `idle` idle trusted phones: trusted handshakes on a new connection of a phone whose
// session is live (superseding it) and of one whose is not, taking turns, `samples` each.
void supersede_latency(const Options& o, LatencyRun& figures) {
  constexpr std::size_t kMeasured = 20;  // phones that take turns, so none reconnects at once
  const std::size_t idle = o.latency_idle_phones;
  AgentTarget agent(o.agent, o.agent_log, o.workers, 0, {}, {}, idle + kMeasured);
  SessionPool idle_phones(agent.port(), 1);
  idle_phones.add_trusted(0, idle);
  idle_phones.read_in_background();
  SessionPool measuring(agent.port(), 1);
  for (std::size_t k = 0; k < o.latency_handshakes; ++k) {
    figures.plain_us.push_back(measuring.trusted_handshake(idle + k % kMeasured, false));
    figures.supersede_us.push_back(measuring.trusted_handshake(idle + (k + kMeasured / 2) % kMeasured, true));
  }
  figures.idle_phones = idle;
}

void run_latency(const Options& o) {
  std::vector<LatencyRun> runs;
  for (std::size_t run = 1; run <= o.repeat; ++run) {
    progress("latency run " + std::to_string(run) + " of " + std::to_string(o.repeat) + ": pairing " +
             std::to_string(o.latency_phones) + " phones through the prompt");
    LatencyRun figures;
    {
      AgentTarget agent(o.agent, o.agent_log, o.workers, 0);
      SessionPool pool(agent.port(), 1);
      // One phone connects at a time, just before it pairs (connecting is not timed): the
      // agent keeps only a few unpaired connections of one address and closes the oldest.
      for (std::size_t phone = 0; phone < o.latency_phones; ++phone) {
        pool.add(1);
        const std::vector<double> paired = pool.pair_new(agent);
        figures.pairing_us.insert(figures.pairing_us.end(), paired.begin(), paired.end());
      }
      progress("latency run " + std::to_string(run) + ": " + std::to_string(o.latency_handshakes) +
               " trusted handshakes");
      figures.handshake_us = pool.trusted_handshakes(o.latency_handshakes);
    }
    if (o.latency_idle_phones) {
      progress("latency run " + std::to_string(run) + ": " + std::to_string(o.latency_idle_phones) +
               " idle trusted phones, then " + std::to_string(o.latency_handshakes) +
               " trusted handshakes that supersede a live session and as many that do not");
      supersede_latency(o, figures);
    }
    runs.push_back(std::move(figures));
  }
  print_latency_report(runs);
}

// A phone sends the echo command alone, then beside a phone on the same network worker that
// searches for another word at each command, taking turns `--repeat` times.
void run_interference(const Options& o) {
  AgentTarget agent(o.agent, o.agent_log, o.workers, o.catalog);
  // A client thread per phone, so that the two phones don't share one on our side either.
  SessionPool pool(agent.port(), o.workers + 1);
  // The agent gives its workers the connections in turn: the first and the (workers + 1)-th
  // share one.
  const std::size_t searcher = 0;
  const std::size_t echoer = o.workers;
  progress("interference: pairing " + std::to_string(echoer + 1) + " phones");
  while (pool.size() <= echoer) {
    pool.add(1);
    pool.pair_new(agent);
  }
  // The start-up's merge of a large catalog over first: a search that waits for it would
  // leave the first run without one.
  wait_until_idle(agent.pid());
  const LoadPlan echo{"bench", o.pad, ms(o.warmup), ms(o.seconds), 0, {}};
  const LoadPlan search{"list_apps_word", o.pad, ms(o.warmup), ms(o.seconds), 0, expected_totals("list_apps_word", o)};
  InterferenceReport report{o.catalog, o.workers, {}};
  for (std::size_t run = 1; run <= o.repeat; ++run) {
    progress("interference run " + std::to_string(run) + " of " + std::to_string(o.repeat));
    InterferenceRun figures;
    figures.alone = pool.run_groups({{echo, {echoer}}}, agent.pid()).front();
    const auto beside = pool.run_groups({{echo, {echoer}}, {search, {searcher}}}, agent.pid());
    figures.beside = beside[0];
    figures.search = beside[1];
    if (!figures.search.commands) throw std::runtime_error("the searching phone had no answer in the window");
    report.runs.push_back(figures);
  }
  print_interference_report(report);
}

// Ends the whole run if it hangs (a server that stops answering): children die with us.
void start_watchdog(const Options& o) {
  double budget = 120;
  if (o.mode == "load") {
    for (std::size_t n : o.sessions)
      budget += 30 + 0.05 * static_cast<double>(n) +
                (o.warmup + o.seconds + 2) * static_cast<double>(o.repeat * (o.commands.size() + o.echo_modes.size()));
  } else if (o.mode == "callgrind") {
    budget += 900 + 0.05 * static_cast<double>(o.callgrind_commands * (o.commands.size() + o.echo_modes.size())) +
              2.0 * static_cast<double>(o.callgrind_list_commands * o.commands.size());
  } else if (o.mode == "startup") {
    // Under callgrind a start with the catalog takes a minute at most, its pre-warm included.
    budget += 10 * static_cast<double>(o.startup_runs + 1) + 2 * 90 * static_cast<double>(o.startup_callgrind_runs);
  } else if (o.mode == "latency") {
    budget += static_cast<double>(o.repeat) *
              (20 + 0.2 * static_cast<double>(o.latency_phones + 3 * o.latency_handshakes) +
               0.02 * static_cast<double>(o.latency_idle_phones));
  } else if (o.mode == "interference") {
    budget += 30 + 0.0005 * static_cast<double>(o.catalog) + 2 * (o.warmup + o.seconds + 2) * static_cast<double>(o.repeat);
  } else {
    budget += static_cast<double>(o.repeat) * (2 * o.idle_seconds + 10);
  }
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
    if (o.mode == "load") run_load(o);
    else if (o.mode == "callgrind") run_callgrind(o);
    else if (o.mode == "startup") run_startup(o);
    else if (o.mode == "latency") run_latency(o);
    else if (o.mode == "interference") run_interference(o);
    else run_idle(o);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
}
