#pragma once
// Placeholder: one-time pairing tokens are being built.
#include <chrono>
#include <optional>
#include <string>

namespace quorvane {

struct PairingTokenSlot {
  std::optional<std::string> token;
  std::chrono::steady_clock::time_point issued_at{};
  bool used = false;
};

}  // namespace quorvane
