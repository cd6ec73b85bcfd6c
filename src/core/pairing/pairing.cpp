#include "core/pairing/pairing.hpp"

#include <algorithm>
#include <utility>

#include "core/pairing/pairing_token.hpp"

namespace quorvane {

namespace {

// Puts the device in the list and saves it; a save that failed takes the change back, so
// that what memory holds is what the disk holds, as before.
Result<void> put_and_save(TrustStore& store, KnownDevice device) {
  std::vector<KnownDevice> before = store.devices;
  const bool was_unsaved = store.unsaved;
  put_known_device(store, std::move(device));
  Result<void> saved = save_known_devices(store);
  if (!saved) {
    store.devices = std::move(before);
    store.unsaved = was_unsaved;
    ++store.generation;
  }
  return saved;
}

}  // namespace

Result<TrustAttempt> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name) {
  auto key = random_hex_64();
  if (!key) return Error{key.error()};
  Result<void> saved = put_and_save(store, KnownDevice{std::string(device_id), std::string(device_name), *key});
  return TrustAttempt{std::move(*key), std::move(saved)};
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

Result<TrustAttempt> trust_device(TrustStore& store, std::string_view device_id, std::string_view device_name,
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
    store.unsaved = false;  // the file was written from the whole list as it stands now
    return TrustAttempt{std::move(key), {}};
  }
  prepared.file.discard();
  Result<void> saved = put_and_save(store, std::move(prepared.device));
  return TrustAttempt{std::move(key), std::move(saved)};
}

void refresh_device_name(TrustStore& store, std::string_view device_id, std::string_view device_name) {
  auto entry = std::find_if(store.devices.begin(), store.devices.end(),
                            [&](const KnownDevice& d) { return d.device_id == device_id; });
  if (entry == store.devices.end() || entry->device_name == device_name) return;
  entry->device_name = std::string(device_name);
  // A failed save is logged and tried again later: the phone stays trusted (its key was
  // saved when it paired).
  (void)save_known_devices(store);
}

}  // namespace quorvane
