#include "system/portable/process_start.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "text/os_error.hpp"

extern char** environ;

namespace quorvane::portable {
namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    // Only the standard handles: a child that outlives the agent must not keep its
    // listening socket (or any other descriptor) open.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    // A child starts with default signal handling and nothing blocked, whatever the
    // agent's threads have set up for themselves.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Nobody waits for a launched program, yet its exit status must be collected, or each
// launch would leave a zombie behind until the agent exits; and a launch must not cost a
// thread (a phone could launch until none can be made). So the program is started by a
// short-lived intermediate child that exits at once: the program is then the init
// process's (or the nearest subreaper's) to reap, and the intermediate is reaped here right
// away. The intermediate's exit code is posix_spawnp's result, so the answer says exactly
// whether the program started, and why not. posix_spawnp looks a name without "/" up on
// PATH, like the platform's process creation.
Result<void> spawn_detached(const std::string& file, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  const pid_t intermediate = fork();
  if (intermediate < 0) return Error{text::os_error_text(errno)};
  if (intermediate == 0) {
    // Only what is safe in the child of a threaded process: the spawn (a vfork and exec)
    // and _exit. Error numbers fit an exit code.
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, file.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    _exit(rc > 0 && rc < 256 ? rc : (rc == 0 ? 0 : EIO));
  }
  int status = 0;
  while (waitpid(intermediate, &status, 0) < 0) {
    if (errno != EINTR) return Error{text::os_error_text(errno)};
  }
  if (!WIFEXITED(status)) return Error{text::os_error_text(ECHILD)};
  if (const int rc = WEXITSTATUS(status); rc != 0) return Error{text::os_error_text(rc)};
  return {};
}

}  // namespace

Result<void> start_program(const std::string& program) { return spawn_detached(program, {program}); }

Result<void> open_with_desktop(const std::string& url) { return spawn_detached("xdg-open", {"xdg-open", url}); }

}  // namespace quorvane::portable
