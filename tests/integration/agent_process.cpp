/*
 * Runs the host command as a child whose stdin, stdout and stderr are pipes. Two reader threads
 * split the output under one mutex and condition variable: stdout lines become answers (found by
 * id) or events (objects with "event"), and stderr lines become log lines. The test thread writes
 * commands and waits on the condition variable. Every wait gets the kStartUp allowance until the
 * first stdout line. Closing stdin asks the host to end, and the destructor kills it if it has not
 * ended after about 5 s.
 */
#include "agent_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {
namespace {

// Split on whitespace only, with no quoting, so a word that contains spaces cannot be given.
std::vector<std::string> agent_command() {
  const char* cmd = std::getenv("QUORVANE_AGENT_CMD");
  if (!cmd || !*cmd) throw std::runtime_error("QUORVANE_AGENT_CMD is not set");
  std::istringstream in(cmd);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A single temp folder per test process, created at the first call and shared by every agent the
// process starts. mkdtemp fills in the XXXXXX and creates the folder.
std::filesystem::path linux_data_home() {
  // Removed with the driver's statics, once its agents have ended.
  struct Folder {
    std::filesystem::path path;
    Folder() {
      char tmpl[] = "/tmp/quorvane-it-XXXXXX";
      const char* made = mkdtemp(tmpl);
      if (!made) throw std::runtime_error("mkdtemp failed");
      path = made;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

}  // namespace

// The first word decides: "wine-run.sh" or a path to it contains "wine".
bool AgentProcess::is_wine() { return agent_command().front().find("wine") != std::string::npos; }

// Under Wine the path is built from QUORVANE_WINEPREFIX, and becomes relative if that is unset.
// Otherwise it lies under the XDG_DATA_HOME given to the child.
std::filesystem::path AgentProcess::data_dir() {
  if (is_wine()) {
    const char* prefix = std::getenv("QUORVANE_WINEPREFIX");
    const char* user = std::getenv("USER");
    return std::filesystem::path(prefix ? prefix : "") / "drive_c/users" / (user && *user ? user : "root") /
           "AppData/Roaming/com.quorfen.quorvane.agent";
  }
  return linux_data_home() / "com.quorfen.quorvane.agent";
}

AgentProcess::AgentProcess(bool fresh_data, const std::vector<std::pair<std::string, std::string>>& env) {
  if (fresh_data) std::filesystem::remove_all(data_dir());
  // Started with a standard descriptor closed (a CI runner without input), a pipe would
  // take its number and the child's dup2/close below would close its own stdin.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  // Read before the fork, so that a missing command throws in the parent and no child is started.
  const auto words = agent_command();
  // Made here: in the child it would be made again, and never removed.
  const std::string data_home = linux_data_home().string();
  // The start of the kStartUp allowance used by deadline_for.
  spawned_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // After the dups, all six original ends are closed. If the child kept in_pipe[1], the host
    // would never see the end of its stdin once the parent closes it.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Set before `env`, so that a caller's entry can override it.
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit rather than exit: exit would run static destructors in the child, and the Folder
    // destructor would remove the shared data folder.
    _exit(127);
  }
  // The parent drops the child's ends, so the readers see the end of a pipe once the host and
  // everything that inherited it close it.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  stderr_fd_ = err_pipe[0];
  reader_ = std::thread([this] { read_stdout(); });
  log_reader_ = std::thread([this] { read_stderr(); });
}

AgentProcess::~AgentProcess() {
  if (pid_ > 0) {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
    // Give it a moment to end by itself, then make sure.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Set only after the host is reaped. The readers then return at their next quiet 100 ms poll, so
  // the joins below cannot hang on pipes that the host's children hold open.
  host_gone_ = true;
  if (reader_.joinable()) reader_.join();
  if (log_reader_.joinable()) log_reader_.join();
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

ssize_t AgentProcess::read_while_host_runs(int fd, char* buf, std::size_t size) {
  for (;;) {
    // The host's helpers (a wineserver kept running) and the programs it launched, which
    // inherit its standard handles, may hold the pipe open after the host has ended: stop
    // once the host is gone rather than waiting for the end of the pipe.
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (host_gone_) return 0;
      continue;
    }
    const ssize_t n = read(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void AgentProcess::read_stderr() {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read_while_host_runs(stderr_fd_, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl + 1);
      pending.erase(0, nl + 1);
      std::fwrite(line.data(), 1, line.size(), stderr);
      line.pop_back();
      std::lock_guard lock(mutex_);
      log_lines_.push_back(std::move(line));
      changed_.notify_all();
    }
  }
}

std::vector<std::string> AgentProcess::log_lines() {
  std::lock_guard lock(mutex_);
  return log_lines_;
}

// Every line from the start is scanned on each wake, so a line that came before the call counts.
// Nothing is consumed, and the end of the host does not cut the wait short.
std::optional<std::string> AgentProcess::wait_log(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto deadline = deadline_for(timeout);
  for (;;) {
    for (const auto& line : log_lines_)
      if (line.find(needle) != std::string::npos) return line;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

void AgentProcess::read_stdout() {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read_while_host_runs(stdout_fd_, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      // Parsed without exceptions. Objects with "event" are stored with a taken flag at the same
      // index. Everything else, including a line that does not parse (wrapped as {"unparsed":
      // line}), joins the answers.
      nlohmann::ordered_json j = nlohmann::ordered_json::parse(line, nullptr, false);
      std::lock_guard lock(mutex_);
      spoke_ = true;
      if (j.is_object() && j.contains("event")) {
        all_events_.push_back(j);
        taken_.push_back(false);
      } else {
        answers_.push_back(j.is_discarded() ? nlohmann::ordered_json{{"unparsed", line}} : j);
      }
      changed_.notify_all();
    }
  }
  // Set when the pipe ends or the host is gone, so waiters stop waiting for answers that cannot
  // come.
  std::lock_guard lock(mutex_);
  eof_ = true;
  changed_.notify_all();
}

// For example, a host spawned at 0 s, silent at 5 s, with a 20 s timeout: 25 s against 0 + 60 + 20
// = 80 s gives 80 s. Once the host has spoken, it is plainly 25 s.
std::chrono::steady_clock::time_point AgentProcess::deadline_for(std::chrono::milliseconds timeout) const {
  const auto plain = std::chrono::steady_clock::now() + timeout;
  return spoke_ ? plain : std::max(plain, spawned_ + kStartUp + timeout);
}

nlohmann::ordered_json AgentProcess::command(const std::string& cmd, nlohmann::ordered_json args, std::chrono::milliseconds timeout) {
  // Ids start at 1, one per command. Answers are matched by id, so answers out of order work, and
  // unclaimed ones stay in the deque.
  const int id = next_id_++;
  const std::string line = nlohmann::ordered_json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
  if (write(stdin_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("writing to the agent failed");
  std::unique_lock lock(mutex_);
  const auto deadline = deadline_for(timeout);
  for (;;) {
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if (it->contains("id") && (*it)["id"] == id) {
        nlohmann::ordered_json answer = *it;
        answers_.erase(it);
        return answer;
      }
    }
    // Checked only after the scan, so an answer that arrived just before the end is still
    // returned.
    if (eof_) throw std::runtime_error("the agent ended before answering " + cmd);
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
      throw std::runtime_error("no answer to " + cmd);
  }
}

std::optional<nlohmann::ordered_json> AgentProcess::wait_event(const std::string& name, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto deadline = deadline_for(timeout);
  for (;;) {
    for (std::size_t i = 0; i < all_events_.size(); ++i) {
      // The first untaken event of that name, in arrival order, so successive calls return
      // successive events.
      if (!taken_[i] && all_events_[i]["event"] == name) {
        taken_[i] = true;
        return all_events_[i]["payload"];
      }
    }
    if (eof_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::vector<nlohmann::ordered_json> AgentProcess::events() {
  std::lock_guard lock(mutex_);
  return all_events_;
}

// On timeout nothing is killed: -1 is returned and pid_ is kept, so the destructor kills the host.
// A host killed by signal 9 gives 137.
int AgentProcess::finish(std::chrono::milliseconds timeout) {
  close(stdin_fd_);
  stdin_fd_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

nlohmann::ordered_json wait_running(AgentProcess& agent, std::chrono::milliseconds timeout) {
  // The first answer comes after the host's start-up, which the command allows for; the wait
  // for listening counts from then.
  auto status = agent.command("get_status", nlohmann::ordered_json::object(), timeout);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Returns the value once it reports running; after the deadline, the last whole answer
    // instead.
    if (status["ok"] == true && status["value"]["running"] == true) return status["value"];
    if (std::chrono::steady_clock::now() > deadline) return status;
    std::this_thread::sleep_for(100ms);
    // A busy host may take long over one answer: each question may take what is left of the
    // whole wait, rather than a fixed share of it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Near the deadline `left` can be zero or negative; 1 ms keeps the command's wait positive.
    status = agent.command("get_status", nlohmann::ordered_json::object(), std::max(left, 1ms));
  }
}

}  // namespace quorvane::testing
