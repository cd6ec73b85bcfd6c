#pragma once
// Placeholder: the block list and its file are being built.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {

struct BlockedDevice {
  std::string device_id;
  std::string device_name;
  std::uint64_t blocked_at = 0;
};

struct BlockList {
  std::filesystem::path path;
  std::vector<BlockedDevice> devices;
};

}  // namespace quorvane
