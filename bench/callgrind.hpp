#pragma once
// The callgrind mode's tools: a server started under valgrind's callgrind tool, its
// counters zeroed and dumped around the measured commands (callgrind_control), and the
// dump read back: instructions executed, allocations and mutex locks, over every thread.

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvane::bench {

// The words that start a server under callgrind, writing its dumps to `out_file` (the
// first dump on request goes to `out_file` + ".1").
std::vector<std::string> callgrind_wrapper(const std::string& out_file);

// callgrind_control with one option ("-z" zero the counters, "-d" dump them) for that
// process; throws when it fails.
void callgrind_control(pid_t pid, const std::string& option);

struct CallgrindCalls {
  std::uint64_t calls = 0;
  std::uint64_t instructions = 0;  // inclusive: the function and all it called
};

struct CallgrindCounts {
  std::uint64_t instructions = 0;  // Ir, every thread
  std::uint64_t allocations = 0;   // calls to malloc, calloc, realloc and the aligned ones
  std::uint64_t locks = 0;         // calls to pthread_mutex_lock and pthread_mutex_trylock
  // Per watched name: the calls to every function whose (demangled) name holds it.
  std::map<std::string, CallgrindCalls> watched;
};

// Waits (up to a minute) until the dump is complete, then reads it; `watched` names the
// functions whose calls to count.
CallgrindCounts read_callgrind_dump(const std::string& path, const std::vector<std::string>& watched = {});

}  // namespace quorvane::bench
