/*
 * Drives a server run under valgrind's callgrind tool and reads its profile back.
 * callgrind_wrapper supplies the command prefix, callgrind_control runs the external control
 * program against the server's pid to zero or dump counters, and read_callgrind_dump polls the
 * dump until its totals line appears, then makes one pass over it. During that pass compressed
 * function names are resolved through one id-to-name map, and each call record is added to the
 * allocation, lock or watched-name counters by its callee.
 */
#include "callgrind.hpp"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvane::bench {
namespace {

using namespace std::chrono_literals;

// glibc's exported names and the internal ones its own calls go through.
const std::set<std::string> kAllocationFunctions = {
    "malloc", "__libc_malloc", "calloc", "__libc_calloc", "realloc", "__libc_realloc",
    "posix_memalign", "aligned_alloc", "memalign", "__libc_memalign", "valloc"};
const std::set<std::string> kLockFunctions = {"pthread_mutex_lock", "__pthread_mutex_lock",
                                              "___pthread_mutex_lock", "pthread_mutex_trylock",
                                              "__pthread_mutex_trylock", "___pthread_mutex_trylock"};

// "(12) name" defines a compressed name, "(12)" refers to it, and a plain name stands alone.
std::string function_name(const std::string& field, std::map<std::string, std::string>& names) {
  // A field that does not start with '(' or has no ')' is taken as a literal name.
  if (field.empty() || field[0] != '(') return field;
  const auto close = field.find(')');
  if (close == std::string::npos) return field;
  // For example, "(12) malloc" gives close 3, id "(12)" and the name "malloc", which is stored
  // under the id; a later bare "(12)" returns "malloc" from the map.
  const std::string id = field.substr(0, close + 1);
  if (close + 1 < field.size()) {
    std::string name = field.substr(close + 1);
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    names[id] = name;
    return name;
  }
  // An id never defined maps to an empty name, and the lookup inserts it.
  return names[id];
}

// The totals line marks the dump as fully written; until it appears the file may still be partial.
bool dump_complete(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("totals:", 0) == 0) return true;
  return false;
}

}  // namespace

std::vector<std::string> callgrind_wrapper(const std::string& out_file) {
  // valgrind's own messages go to a separate .log file, so the dump file holds only the profile.
  return {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, "--log-file=" + out_file + ".log"};
}

void callgrind_control(pid_t pid, const std::string& option) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only stdout is silenced; stderr stays shared with the benchmark.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    execlp("callgrind_control", "callgrind_control", option.c_str(), std::to_string(pid).c_str(),
           static_cast<char*>(nullptr));
    // Reached only when exec fails; the nonzero status makes the parent throw.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("callgrind_control " + option + " failed");
}

CallgrindCounts read_callgrind_dump(const std::string& path, const std::vector<std::string>& watched) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!dump_complete(path)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no callgrind dump in " + path);
    std::this_thread::sleep_for(100ms);
  }
  CallgrindCounts counts;
  std::map<std::string, std::string> names;
  std::string callee;
  // Points into counts.watched; map nodes stay in place as other names are inserted, so the
  // pointer is valid until the next line is read.
  CallgrindCalls* watched_call = nullptr;  // the call whose cost line comes next
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (watched_call) {
      // "<position> <inclusive Ir>" follows every "calls=" line.
      std::istringstream words(line);
      std::string position;
      std::uint64_t instructions = 0;
      words >> position >> instructions;
      watched_call->instructions += instructions;
      watched_call = nullptr;
      continue;
    }
    if (line.rfind("fn=", 0) == 0) {
      // fn= and cfn= share one compression table, so names first defined under fn= must be
      // recorded even though only callees are counted.
      function_name(line.substr(3), names);  // records a compressed name
    } else if (line.rfind("cfn=", 0) == 0) {
      callee = function_name(line.substr(4), names);
      // Symbol versions ("pthread_mutex_lock@@GLIBC_2.2.5") are not part of the name.
      callee = callee.substr(0, callee.find('@'));
    } else if (line.rfind("calls=", 0) == 0) {
      // callee is the latest cfn= name, which the format places just before its calls= line.
      std::istringstream words(line.substr(6));
      std::uint64_t calls = 0;
      words >> calls;
      if (kAllocationFunctions.count(callee)) counts.allocations += calls;
      if (kLockFunctions.count(callee)) counts.locks += calls;
      // A substring match where the first watched name wins, so one call is never counted under
      // two names.
      for (const auto& name : watched) {
        if (callee.find(name) == std::string::npos) continue;
        watched_call = &counts.watched[name];
        watched_call->calls += calls;
        break;
      }
    } else if (line.rfind("totals:", 0) == 0) {
      // Only the first number after "totals:" is read, which is the dump's first event.
      std::istringstream words(line.substr(7));
      words >> counts.instructions;
    }
  }
  return counts;
}

}  // namespace quorvane::bench
