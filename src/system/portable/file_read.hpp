#pragma once
// Whole-file reads for the stand-in system object.

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace quorvane::portable {

// The file's bytes, or the system's text for the failure ("<message> (os error <n>)").
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace quorvane::portable
