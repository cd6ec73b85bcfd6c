#pragma once
// What the pairing toast says and under which application id it is shown; portable so
// that both rules are tested on every build.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The application id Windows shows a development build's toasts under: Windows
// PowerShell's, which every Windows has registered.
inline constexpr std::string_view kPowerShellAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The application id for the toast, from the folder that holds the running executable
// (none when it can't be obtained). A build run from where it was built uses PowerShell's
// id, since nothing has registered the agent's own id with Windows there; an installed
// build uses the bundle identifier.
std::string toast_app_id(const std::optional<std::string>& executable_folder);

// The toast's XML: a generic template with the title and one line of text. Both are
// placed as XML text only (markup characters escaped, characters XML can't carry replaced
// by U+FFFD), so a phone's name can never add elements or attributes.
std::string toast_xml(std::string_view title, std::string_view line);

}  // namespace quorvane
