#pragma once
// A server under measurement as a child process: lines in on its stdin, lines out of its
// stdout read by a thread of ours, stderr to a file (or /dev/null), and its memory and CPU
// read from /proc. The child is killed if the benchmark dies (PR_SET_PDEATHSIG), so an
// aborted run leaves nothing listening behind.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quorvane::bench {

using namespace std::chrono_literals;

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with extra environment variables set.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& stderr_path = "/dev/null");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void write_line(const std::string& line);

  // Takes the first stdout line (not taken yet) that the predicate accepts, waiting up to
  // the timeout; none when the time ran out or the child closed its stdout.
  std::optional<std::string> take_line(const std::function<bool(const std::string&)>& accept,
                                       std::chrono::milliseconds timeout);

  // Closes stdin (the servers here end at end of input) and waits; kills after the timeout.
  // Returns the exit status as the shell shows it (128 + signal when killed).
  int finish(std::chrono::milliseconds timeout = 10s);

 private:
  void read_stdout();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool eof_ = false;
};

// Figures from /proc for one process.
struct ProcStats {
  std::uint64_t rss_kb = 0;       // VmRSS
  std::uint64_t hwm_kb = 0;       // VmHWM, the peak resident size
  double cpu_seconds = 0;         // user + system time so far
  int threads = 0;
};
ProcStats read_proc_stats(pid_t pid);

}  // namespace quorvane::bench
