#include "core/pairing/pairing.hpp"

#include <algorithm>

#include "core/pairing/pairing_token.hpp"

namespace quorvane {

Result<std::string> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name) {
  auto key = random_hex_64();
  if (!key) return key;
  remove_known_device(store, device_id);
  store.devices.push_back(KnownDevice{std::string(device_id), std::string(device_name), *key});
  // The phone is trusted from now on, saved or not: a failed save is logged, never told the
  // phone, and the next save of the list writes the entry.
  (void)save_known_devices(store);
  return key;
}

void refresh_device_name(TrustStore& store, std::string_view device_id, std::string_view device_name) {
  auto entry = std::find_if(store.devices.begin(), store.devices.end(),
                            [&](const KnownDevice& d) { return d.device_id == device_id; });
  if (entry == store.devices.end() || entry->device_name == device_name) return;
  entry->device_name = std::string(device_name);
  (void)save_known_devices(store);  // as in trust_device
}

}  // namespace quorvane
