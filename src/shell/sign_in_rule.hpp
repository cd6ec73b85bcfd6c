#pragma once
// The sign-in entry's portable rules: what the Run value holds and when Windows will start
// it. The registry calls themselves live in shell/windows/sign_in_registration.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The name of the Run value and of its StartupApproved twin: the product name.
inline constexpr std::string_view kSignInEntryName = "Quorvane Agent";

// The Run value's command line: the executable's path in double quotes, a blank and
// "--autostart". Unquoted, a path with blanks ("C:\Program Files\...") lets Windows try
// "C:\Program.exe" first, which may be another program.
std::string sign_in_command(std::string_view executable_path);

// Whether the user's switch in the system's start-up list lets the entry run: the
// StartupApproved value is absent, shorter than 8 bytes, or ends in eight zero bytes
// (a disabled entry keeps the time it was switched off there).
bool sign_in_approved(const std::optional<std::vector<std::uint8_t>>& startup_approved);

// The 12-byte StartupApproved value that marks an entry as switched on.
std::vector<std::uint8_t> startup_approved_enabled_value();

}  // namespace quorvane
