#include "core/stores/trust_store.hpp"

#include <algorithm>
#include <array>

#include "core/stores/store_file.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> kKnownDeviceFields = {"device_id", "device_name", "trust_key"};

std::optional<KnownDevice> read_known_device(const ordered_json& element) {
  auto fields = record_fields(element, kKnownDeviceFields, 3);
  if (!fields) return std::nullopt;
  auto device_id = string_field(*(*fields)[0]);
  auto device_name = string_field(*(*fields)[1]);
  auto trust_key = string_field(*(*fields)[2]);
  if (!device_id || !device_name || !trust_key) return std::nullopt;
  return KnownDevice{std::move(*device_id), std::move(*device_name), std::move(*trust_key)};
}

}  // namespace

TrustStore load_known_devices(const std::filesystem::path& path) {
  auto loaded = load_record_list<KnownDevice>(path, kKnownDeviceFields, read_known_device);
  TrustStore store{path, std::move(loaded.records)};
  store.load_failed = loaded.load_failed;
  return store;
}

Result<void> save_known_devices(TrustStore& store) {
  ordered_json document = ordered_json::array();
  for (const KnownDevice& d : store.devices) {
    document.push_back({{"device_id", d.device_id},
                        {"device_name", d.device_name},
                        {"trust_key", d.trust_key}});
  }
  return save_store_file(store.path, store_text(document), store.load_failed);
}

void remove_known_device(TrustStore& store, std::string_view device_id) {
  std::erase_if(store.devices, [&](const KnownDevice& d) { return d.device_id == device_id; });
}

}  // namespace quorvane
