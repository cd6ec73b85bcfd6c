// The Windows build runs the stand-in system object until its own backend exists; that
// backend starts programs through the Windows shell and process creation instead.
#include "system/portable/process_start.hpp"

namespace quorvane::portable {

Result<void> start_program(const std::string&) {
  return Error{"Starting programs is not supported by this build."};
}

Result<void> open_with_desktop(const std::string&) {
  return Error{"Opening web addresses is not supported by this build."};
}

}  // namespace quorvane::portable
