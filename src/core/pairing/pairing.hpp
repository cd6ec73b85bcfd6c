#pragma once
// The trust list's two pairing operations, called by the handshake with the trust list's
// lock held (and no other lock), and the slow half of trusting a phone done ahead, while
// its request waits for the user.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "core/stores/file_io.hpp"
#include "core/stores/trust_store.hpp"

namespace quorvane {

// A trust key drawn for a phone, and whether the trust list that holds it is on the disk.
// A phone is trusted only once its key is saved: when the save failed ("Could not save …"),
// the list is as it was before, and the phone must not be told the key (after the next
// start it would be "revoked").
struct TrustAttempt {
  std::string key;
  Result<void> saved;
};

// Gives the phone a new trust key: its earlier entries go, one entry with the key is
// appended and the list is saved. A failure of the random source ("OS RNG must be
// available") leaves the list as it was.
Result<TrustAttempt> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name);

// What trust_device will do for a phone, done before the user answers: the key drawn and
// the list as it will then be written and flushed beside the list's file. Holds no key
// when the random source failed, and no file when the write failed or the list's file
// failed to load at start-up; the Allow then does what is missing. Dropped unused (Deny,
// time-out, the phone gone, shutdown), it removes its file.
struct PreparedTrust {
  KnownDevice device;            // trust_key empty: none drawn
  std::uint64_t generation = 0;  // the list's generation that `file` was written from
  PreparedReplacement file;
};

// Blocking (it writes and flushes a file): run it on a blocking pool. Holds the store's lock
// only to copy the list.
PreparedTrust prepare_trust(Guarded<TrustStore>& store, std::string_view device_id, std::string_view device_name);

// trust_device with what was prepared for this phone, the trust list's lock held. When the
// list has not moved since, the prepared file is renamed over the list's, so only the rename
// waits for the disk; otherwise, or when the rename fails, the prepared file goes and the
// list is saved in full. The key is the prepared one; a new one when none was drawn, or the
// preparation was for another device id or name.
Result<TrustAttempt> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name,
                                  PreparedTrust prepared);

// Updates the stored name of the first entry with this device id, in place, and saves;
// writes nothing when there is no such entry or the name is unchanged.
void refresh_device_name(TrustStore& store, std::string_view device_id, std::string_view device_name);

}  // namespace quorvane
