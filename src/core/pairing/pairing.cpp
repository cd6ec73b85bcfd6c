#include "core/pairing/pairing.hpp"

#include <algorithm>
#include <utility>

#include "core/pairing/pairing_token.hpp"

namespace quorvane {

Result<std::string> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name) {
  auto key = random_hex_64();
  if (!key) return key;
  put_known_device(store, KnownDevice{std::string(device_id), std::string(device_name), *key});
  // The phone is trusted from now on, saved or not: a failed save is logged, never told the
  // phone, and the next save of the list writes the entry.
  (void)save_known_devices(store);
  return key;
}

PreparedTrust prepare_trust(Guarded<TrustStore>& store, std::string_view device_id, std::string_view device_name) {
  PreparedTrust prepared;
  prepared.device = KnownDevice{std::string(device_id), std::string(device_name), std::string()};
  Result<std::string> key = random_hex_64();
  if (!key) return prepared;  // the Allow draws again, and says so if it fails too
  prepared.device.trust_key = std::move(*key);
  // A copy, so that the write below holds no lock: a save of the list meanwhile moves its
  // generation, and the file written here is then never used.
  TrustStore future = *store.lock();
  prepared.generation = future.generation;
  put_known_device(future, prepared.device);
  if (auto file = prepare_known_devices_save(future)) prepared.file = std::move(*file);
  return prepared;
}

Result<std::string> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name,
                                 PreparedTrust prepared) {
  if (prepared.device.trust_key.empty() || prepared.device.device_id != device_id ||
      prepared.device.device_name != device_name) {
    prepared.file.discard();
    return trust_device(store, device_id, device_name);
  }
  std::string key = prepared.device.trust_key;
  // A file written from an older list would take back whatever changed since: it is used
  // only while the list is exactly what it was written from.
  if (prepared.file.held() && prepared.generation == store.generation && prepared.file.commit()) {
    put_known_device(store, std::move(prepared.device));
    return key;
  }
  prepared.file.discard();
  put_known_device(store, std::move(prepared.device));
  (void)save_known_devices(store);  // as in trust_device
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
