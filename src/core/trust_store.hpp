#pragma once
// Placeholder: the trust list and its file are being built.
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {

struct KnownDevice {
  std::string device_id;
  std::string device_name;
  std::string trust_key;
};

struct TrustStore {
  std::filesystem::path path;
  std::vector<KnownDevice> devices;
};

}  // namespace quorvane
