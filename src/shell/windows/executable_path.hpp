#pragma once
// Where the running executable is, as UTF-8 (characters that don't convert replaced).

#include <optional>
#include <string>

namespace quorvane::windows {

// The full path of the running executable; none when Windows can't tell.
std::optional<std::string> executable_path();

// The folder that holds it, without a final separator; none when unknown.
std::optional<std::string> executable_folder();

}  // namespace quorvane::windows
