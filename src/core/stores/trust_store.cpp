/*
 * Holds the paired-device trust list and moves it to and from its file. Loading hands each array
 * element to read_known_device through load_record_list, and saving writes the list as an array of
 * objects through save_store. Each mutation that changes the list, and each save, advances
 * generation, the value a write prepared by prepare_known_devices_save is checked against.
 */
#include "core/stores/trust_store.hpp"

#include <algorithm>
#include <array>

#include "core/stores/store_file.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> kKnownDeviceFields = {"device_id", "device_name", "trust_key"};

std::optional<KnownDevice> read_known_device(const ordered_json& element) {
  // All three fields are required, so an array element must have exactly three values, while an
  // object may carry other keys.
  auto fields = record_fields(element, kKnownDeviceFields, 3);
  if (!fields) return std::nullopt;
  auto device_id = string_field(*(*fields)[0]);
  auto device_name = string_field(*(*fields)[1]);
  auto trust_key = string_field(*(*fields)[2]);
  if (!device_id || !device_name || !trust_key) return std::nullopt;
  return KnownDevice{std::move(*device_id), std::move(*device_name), std::move(*trust_key)};
}

std::string known_devices_text(const std::vector<KnownDevice>& devices) {
  ordered_json document = ordered_json::array();
  for (const KnownDevice& d : devices) {
    // Always written as objects in field order, whatever form the entry was read in.
    document.push_back({{"device_id", d.device_id},
                        {"device_name", d.device_name},
                        {"trust_key", d.trust_key}});
  }
  return store_text(document);
}

}  // namespace

TrustStore load_known_devices(const std::filesystem::path& path) {
  auto loaded = load_record_list<KnownDevice>(path, kKnownDeviceFields, read_known_device);
  TrustStore store{path, std::move(loaded.records)};
  store.load_failed = loaded.load_failed;
  return store;
}

Result<void> save_known_devices(TrustStore& store, SaveLog log) {
  ++store.generation;
  return save_store(store, known_devices_text(store.devices), log);
}

void remove_known_device(TrustStore& store, std::string_view device_id) {
  if (std::erase_if(store.devices, [&](const KnownDevice& d) { return d.device_id == device_id; }) > 0)
    ++store.generation;
}

void put_known_device(TrustStore& store, KnownDevice device) {
  // Drops every earlier entry with this id first, so generation rises by one or by two.
  remove_known_device(store, device.device_id);
  store.devices.push_back(std::move(device));
  ++store.generation;
}

Result<PreparedReplacement> prepare_known_devices_save(const TrustStore& store) {
  if (store.load_failed) return Error{"the file could not be loaded at start-up and must first be kept aside"};
  return prepare_store_file(store.path, known_devices_text(store.devices));
}

}  // namespace quorvane
