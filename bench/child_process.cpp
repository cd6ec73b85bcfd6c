/*
 * Runs a server as a child process wired through pipes and collects its output lines for the
 * caller. The constructor forks and execs, then gives the child's stdout to a reader thread that
 * splits it into lines under mutex_ and wakes waiters through changed_. take_line consumes from
 * that queue and write_line feeds stdin. The reader ends only when the child's stdout closes, so
 * the destructor finishes the child before joining it. read_proc_stats stands apart and reads
 * memory, thread and CPU figures from /proc.
 */
#include "child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::bench {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& stderr_path) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec: a later child must not keep an earlier one's stdin open.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Append mode lets several children write to one stderr file.
  const int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (err_fd < 0) throw std::runtime_error("cannot open " + stderr_path);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The kill-on-parent-death request does nothing if the parent died before prctl, and the
    // getppid check catches that case.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // dup2 drops close-on-exec on the new 0, 1 and 2, so only these survive exec while the
    // original pipe ends close.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_fd, 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent drops the child's pipe ends; otherwise read_stdout would never see end of file.
  close(err_fd);
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  // Started last, once stdout_fd_ holds the read end.
  reader_ = std::thread([this] { read_stdout(); });
}

ChildProcess::~ChildProcess() {
  // Finish first: the reader returns only at end of file, which comes once the child is gone.
  if (pid_ > 0) finish(5s);
  if (reader_.joinable()) reader_.join();
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

void ChildProcess::write_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  // Loops over short writes; EINTR retries, and any other failure or a zero-byte write throws.
  while (done < text.size()) {
    const ssize_t n = write(stdin_fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("writing to the child failed");
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::read_stdout() {
  // pending carries a partial line across reads; text after the last newline at end of file is
  // never queued.
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      changed_.notify_all();
    }
  }
  // eof_ is set under the lock, so a take_line waiting on changed_ cannot miss it.
  std::lock_guard lock(mutex_);
  eof_ = true;
  changed_.notify_all();
}

std::optional<std::string> ChildProcess::take_line(const std::function<bool(const std::string&)>& accept,
                                                   std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // One deadline for the whole call, so wakeups for lines that are not accepted do not extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines the predicate rejects stay queued for later calls.
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (accept(*it)) {
        std::string line = std::move(*it);
        lines_.erase(it);
        return line;
      }
    }
    // Queued lines are scanned before eof_ is checked, so none is returned only when no queued
    // line matches.
    if (eof_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

int ChildProcess::finish(std::chrono::milliseconds timeout) {
  // Closing stdin first lets a server that ends at end of input exit on its own.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
  // A second call returns -1, since pid_ was reset by the first.
  if (pid_ <= 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // For example, exit(3) gives 3 and death by SIGTERM (15) gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  // After the timeout the child is killed and reaped with a blocking wait, and 137 is returned.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return 128 + SIGKILL;
}

ProcStats read_proc_stats(pid_t pid) {
  ProcStats stats;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream status(dir + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "VmRSS:") words >> stats.rss_kb;
    else if (key == "VmHWM:") words >> stats.hwm_kb;
    else if (key == "Threads:") words >> stats.threads;
  }
  // Fields 14 and 15 of stat (utime, stime) in clock ticks; the name (field 2) may hold
  // spaces, so count from its closing parenthesis.
  std::ifstream stat_file(dir + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const auto close_paren = stat.rfind(')');
  if (close_paren != std::string::npos) {
    // Adding 2 skips ") ", so the first word read is field 3.
    std::istringstream rest(stat.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    // For example, 250 user and 50 system ticks at 100 ticks a second give 3.0 s.
    stats.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // If the process is gone, the files don't open and every figure stays zero.
  return stats;
}

}  // namespace quorvane::bench
