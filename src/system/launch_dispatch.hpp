#pragma once
// launch_app's reading of a target, shared by the backends: the three forms of an
// application id, the checks, the order of the steps and every error text. The backend
// supplies the steps that touch the system.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane {

struct LaunchSteps {
  // Opens a file, URL or shell item with its default verb; false when the shell refused.
  std::function<bool(const std::string& file)> shell_open;
  // Brings forward the topmost switchable window of a process whose executable name
  // (exe_stem, ASCII case aside) is `wanted`; false when there is none.
  std::function<bool(const std::string& wanted)> focus_running;
  // Starts the program without arguments; the error is the system's text for the failure.
  std::function<Result<void>(const std::string& program)> start_program;
};

// true: a running window was brought forward; false: something was opened or started.
Result<bool> launch_app_with(std::string_view target, const LaunchSteps& steps);

}  // namespace quorvane
