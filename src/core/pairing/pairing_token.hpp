#pragma once
// The one-time pairing token behind the pairing QR code, and the one form of tokens and
// trust keys: 32 bytes from the operating system's random source as 64 lower-case hex
// characters. The slot lives in AgentState behind its own lock; the functions taking a
// PairingTokenSlot& expect the caller to hold it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane {

// How long a token admits a phone after it was issued.
inline constexpr std::uint32_t kPairingTokenTtlSecs = 60;

struct PairingTokenSlot {
  std::optional<std::string> token;  // none while no QR code is offered
  std::chrono::steady_clock::time_point issued_at{};
  bool used = false;  // the token has admitted a phone
};

// 32 fresh bytes from getrandom / BCryptGenRandom as 64 lower-case hex characters. There is
// no weaker fallback: when the source fails the answer is "OS RNG must be available".
Result<std::string> random_hex_64();

struct IssuedPairingToken {
  std::string token;
  std::uint32_t ttl_secs = kPairingTokenTtlSecs;
};

// Puts a new token into the slot, replacing any earlier one. A failure of the random source
// leaves the slot as it was.
Result<IssuedPairingToken> issue_pairing_token(PairingTokenSlot& slot);
Result<IssuedPairingToken> issue_pairing_token(PairingTokenSlot& slot,
                                               std::chrono::steady_clock::time_point now);

// True when `candidate` is the slot's token, not yet used and less than 60 whole seconds
// old; it is then marked used. Every refusal leaves the slot unchanged, so a wrong
// candidate does not spend the token. The comparison takes the same time wherever the
// first wrong character is.
bool consume_pairing_token(PairingTokenSlot& slot, std::string_view candidate);
bool consume_pairing_token(PairingTokenSlot& slot, std::string_view candidate,
                           std::chrono::steady_clock::time_point now);

}  // namespace quorvane
