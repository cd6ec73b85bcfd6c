#pragma once
// Starting a program for the stand-in system object: no shell, arguments passed as they
// are, only the standard handles inherited, nothing waited for. The error is the system's
// text for the failure, "<message> (os error <n>)".

#include <string>

#include "base/result.hpp"

namespace quorvane::portable {

// Runs `program` (a path, or a bare name looked up on PATH) with no arguments.
Result<void> start_program(const std::string& program);

// Hands `url` to the desktop's opener (xdg-open) as its one argument.
Result<void> open_with_desktop(const std::string& url);

}  // namespace quorvane::portable
