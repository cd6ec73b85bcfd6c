#pragma once
// Checks that every frame the agent writes must pass, and helpers for agent-made ids.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/protocol/envelope.hpp"

namespace quorvane::testing {

// A frame is one JSON object that equals its own compact re-serialisation: keys in
// ascending byte order at every depth, no blank outside strings, valid UTF-8.
inline ::testing::AssertionResult is_canonical_frame(const std::string& frame) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(frame);
  } catch (const nlohmann::json::exception& ex) {
    return ::testing::AssertionFailure() << "not JSON (" << ex.what() << "): " << frame;
  }
  if (!parsed.is_object()) return ::testing::AssertionFailure() << "not an object: " << frame;
  const std::string again = parsed.dump();
  if (again != frame) return ::testing::AssertionFailure() << frame << "\n  re-serialises as\n" << again;
  return ::testing::AssertionSuccess();
}

inline std::uint64_t id_number(const std::string& id) {
  return std::stoull(id.substr(id.rfind('-') + 1));
}

// The number that the next agent-made id of any kind will carry (takes one number).
inline std::uint64_t next_id_number() { return id_number(next_message_id("test")) + 1; }

}  // namespace quorvane::testing
