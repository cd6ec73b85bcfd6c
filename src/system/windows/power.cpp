// Shutdown, restart, log-off and sleep on a short-lived thread of their own; lock at once.
#include <windows.h>
#include <powrprof.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "system/windows/operations.hpp"
#include "text/os_error.hpp"

namespace quorvane::windows {
namespace {

constexpr std::chrono::milliseconds kPowerActionDelay{400};

std::string last_error_hresult() { return text::hresult_text(HRESULT_FROM_WIN32(GetLastError())); }

// Shutdown, restart, log-off and sleep all need the privilege enabled in our own token;
// without it the call can fail. A failure here is only a warning: the action is tried anyway.
void enable_shutdown_privilege() {
  std::string problem;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    problem = "OpenProcessToken failed: " + last_error_hresult();
  } else {
    TOKEN_PRIVILEGES privileges{};
    if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
      problem = "LookupPrivilegeValue failed: " + last_error_hresult();
    } else {
      privileges.PrivilegeCount = 1;
      privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      // A true answer is not examined further: a privilege that was not assigned passes.
      if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        problem = "AdjustTokenPrivileges failed: " + last_error_hresult();
    }
    CloseHandle(token);
  }
  if (!problem.empty()) log::warn(log::kWindows, "could not enable shutdown privilege: {}", problem);
}

void exit_windows(UINT flags) {
  enable_shutdown_privilege();
  const UINT combined = flags | EWX_FORCEIFHUNG;
  if (!ExitWindowsEx(combined, 0))
    log::error(log::kWindows, "ExitWindowsEx(EXIT_WINDOWS_FLAGS({})) failed: {}", combined, last_error_hresult());
}

void delayed_shutdown() {
  std::this_thread::sleep_for(kPowerActionDelay);
  exit_windows(EWX_SHUTDOWN);
}
void delayed_restart() {
  std::this_thread::sleep_for(kPowerActionDelay);
  exit_windows(EWX_REBOOT);
}
void delayed_logoff() {
  std::this_thread::sleep_for(kPowerActionDelay);
  exit_windows(EWX_LOGOFF);
}
void delayed_sleep() {
  std::this_thread::sleep_for(kPowerActionDelay);
  enable_shutdown_privilege();
  if (!SetSuspendState(FALSE, FALSE, FALSE)) log::warn(log::kWindows, "SetSuspendState (sleep) failed");
}

}  // namespace

Result<void> run_power_action(SystemAction action) {
  void (*body)() = nullptr;
  switch (action) {
    case SystemAction::Shutdown: body = delayed_shutdown; break;
    case SystemAction::Restart: body = delayed_restart; break;
    case SystemAction::Logoff: body = delayed_logoff; break;
    case SystemAction::Sleep: body = delayed_sleep; break;
    case SystemAction::Lock:
      if (!LockWorkStation()) return Error{"LockWorkStation failed: " + last_error_hresult()};
      return {};
    default: return Error{"Not a power action."};
  }
  try {
    // The reply goes out at once; the action follows on its own thread, never joined.
    std::thread(body).detach();
  } catch (const std::system_error& e) {
    return Error{std::string("Could not start the power action: ") + e.what()};
  }
  return {};
}

}  // namespace quorvane::windows
