#pragma once
// Whole-file reads for the backend: each build compiles the one of its platform.

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace quorvane {

// The file's bytes, or the system's text for the failure ("<message> (os error <n>)").
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace quorvane
