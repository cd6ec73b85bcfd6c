#pragma once
// The console host as a child process: page commands in, answers and window events out.
// QUORVANE_AGENT_CMD names the host to run (the Linux binary, or wine-run.sh and the .exe).

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::testing {

using namespace std::chrono_literals;

class AgentProcess {
 public:
  // Starts the host with an empty data folder (or the one given, kept as it is), with
  // `env` added to its environment.
  explicit AgentProcess(bool fresh_data = true, const std::vector<std::pair<std::string, std::string>>& env = {});
  ~AgentProcess();

  // The host's process (under Wine: the wrapper's).
  pid_t pid() const { return pid_; }

  // The folder the host keeps its four files in.
  static std::filesystem::path data_dir();
  static bool is_wine();

  // Every wait below allows for the host's start-up until the host has written its first line:
  // a Wine process, its stores and listening on launch take a busy machine long before the
  // host answers anything, on top of whatever the wait is for.
  static constexpr std::chrono::seconds kStartUp{60};

  // Sends a page command and waits for its answer line.
  nlohmann::ordered_json command(const std::string& cmd, nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                         std::chrono::milliseconds timeout = 20s);

  // Waits for the next window event with that name that has not been taken yet.
  std::optional<nlohmann::ordered_json> wait_event(const std::string& name, std::chrono::milliseconds timeout = 20s);
  // Every event line seen so far, in order (taken or not).
  std::vector<nlohmann::ordered_json> events();

  // The host's log lines (its stderr) so far; each is also passed on to our stderr.
  std::vector<std::string> log_lines();
  // Waits for a log line that contains `needle`; the first such line.
  std::optional<std::string> wait_log(const std::string& needle, std::chrono::milliseconds timeout = 20s);

  // Closes stdin and waits for the exit code.
  int finish(std::chrono::milliseconds timeout = 20s);

 private:
  // Now plus `timeout`, or later while the host has said nothing yet (kStartUp). Under mutex_.
  std::chrono::steady_clock::time_point deadline_for(std::chrono::milliseconds timeout) const;
  void read_stdout();
  // Bytes from one of the host's pipes; 0 at its end or once the host has ended.
  ssize_t read_while_host_runs(int fd, char* buf, std::size_t size);
  void read_stderr();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::thread reader_;
  std::thread log_reader_;
  std::atomic<bool> host_gone_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<nlohmann::ordered_json> answers_;
  std::vector<nlohmann::ordered_json> all_events_;
  std::vector<bool> taken_;
  std::vector<std::string> log_lines_;
  bool eof_ = false;
  bool spoke_ = false;  // a line has come from the host's stdout
  std::chrono::steady_clock::time_point spawned_;
  int next_id_ = 1;
};

// Waits until the agent listens (get_status answers running), up to the timeout.
nlohmann::ordered_json wait_running(AgentProcess& agent, std::chrono::milliseconds timeout = 30s);

}  // namespace quorvane::testing
