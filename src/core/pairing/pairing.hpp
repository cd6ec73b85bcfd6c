#pragma once
// The trust list's two pairing operations, called by the handshake with the trust list's
// lock held (and no other lock).

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/stores/trust_store.hpp"

namespace quorvane {

// Gives the phone a new trust key: its earlier entries go, one entry with the key is
// appended and the list is saved (a failed write is only logged). A failure of the random
// source ("OS RNG must be available") leaves the list as it was.
Result<std::string> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name);

// Updates the stored name of the first entry with this device id, in place, and saves;
// writes nothing when there is no such entry or the name is unchanged.
void refresh_device_name(TrustStore& store, std::string_view device_id, std::string_view device_name);

}  // namespace quorvane
