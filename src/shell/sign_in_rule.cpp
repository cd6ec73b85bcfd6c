/*
 * Builds the sign-in entry's Run command line and reads or writes the StartupApproved bytes that
 * decide whether that entry runs.
 */
#include "shell/sign_in_rule.hpp"

#include <algorithm>

namespace quorvane {

std::string sign_in_command(std::string_view executable_path) {
  std::string command;
  command.reserve(executable_path.size() + 16);
  command += '"';
  command += executable_path;
  command += "\" --autostart";
  return command;
}

bool sign_in_approved(const std::optional<std::vector<std::uint8_t>>& startup_approved) {
  if (!startup_approved || startup_approved->size() < 8) return true;
  // Only the final eight bytes are checked; any leading bytes are ignored.
  return std::all_of(startup_approved->end() - 8, startup_approved->end(),
                     [](std::uint8_t byte) { return byte == 0; });
}

std::vector<std::uint8_t> startup_approved_enabled_value() {
  std::vector<std::uint8_t> value(12, 0);
  value[0] = 2;
  return value;
}

}  // namespace quorvane
