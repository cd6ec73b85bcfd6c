/*
 * Loads, saves and edits the block list held in a BlockList. read_blocked_device turns each
 * element of the stored array into a BlockedDevice. save_blocked_devices writes the entries back
 * in memory order through save_store. add_blocked drops any entry with the same id, appends the
 * new one and saves, while remove_blocked_device changes memory only.
 */
#include "core/stores/block_list.hpp"

#include <array>

#include "core/stores/store_file.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> kBlockedDeviceFields = {"device_id", "device_name", "blocked_at"};

std::optional<BlockedDevice> read_blocked_device(const ordered_json& element) {
  // Fields 0 and 1 are dereferenced below without a check, so the 2 here is relied on to make them
  // present; only blocked_at may come back null.
  auto fields = record_fields(element, kBlockedDeviceFields, 2);
  if (!fields) return std::nullopt;
  auto device_id = string_field(*(*fields)[0]);
  auto device_name = string_field(*(*fields)[1]);
  if (!device_id || !device_name) return std::nullopt;
  // An absent blocked_at leaves the time at 0.
  BlockedDevice device{std::move(*device_id), std::move(*device_name), 0};
  if (const ordered_json* blocked_at = (*fields)[2]) {
    // The parser gives an unsigned integer only for plain digits that fit in 64 bits:
    // a sign ("-0" included), a fraction or an exponent comes back as another type.
    if (!blocked_at->is_number_unsigned()) return std::nullopt;
    device.blocked_at = blocked_at->get<std::uint64_t>();
  }
  return device;
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  // A clock before 1970 gives 0: for example 5 s before the epoch is -5, which the cast would
  // otherwise turn into a huge unsigned value.
  if (since_epoch.count() < 0) return 0;
  // duration_cast truncates, so 1.9 s after the epoch is stamped as 1.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace

BlockList load_blocked_devices(const std::filesystem::path& path) {
  auto loaded = load_record_list<BlockedDevice>(path, kBlockedDeviceFields, read_blocked_device);
  BlockList list{path, std::move(loaded.records)};
  list.load_failed = loaded.load_failed;
  return list;
}

Result<void> save_blocked_devices(BlockList& list, SaveLog log) {
  ordered_json document = ordered_json::array();
  for (const BlockedDevice& d : list.devices) {
    document.push_back({{"device_id", d.device_id},
                        {"device_name", d.device_name},
                        {"blocked_at", d.blocked_at}});
  }
  // The keys written are the names in kBlockedDeviceFields, so the file reads back through
  // read_blocked_device.
  return save_store(list, store_text(document), log);
}

void remove_blocked_device(BlockList& list, std::string_view device_id) {
  // The comparison is exact and case-sensitive, so "ABC" and "abc" are different phones.
  std::erase_if(list.devices, [&](const BlockedDevice& d) { return d.device_id == device_id; });
}

Result<void> add_blocked(BlockList& list, std::string device_id, std::string device_name) {
  return add_blocked(list, std::move(device_id), std::move(device_name), std::chrono::system_clock::now());
}

Result<void> add_blocked(BlockList& list, std::string device_id, std::string device_name,
                         std::chrono::system_clock::time_point now) {
  // Removing first keeps at most one entry per id, and a phone that is blocked again ends up last.
  remove_blocked_device(list, device_id);
  list.devices.push_back(BlockedDevice{std::move(device_id), std::move(device_name), unix_seconds(now)});
  // When this save fails, the entry stays in memory all the same.
  return save_blocked_devices(list);
}

}  // namespace quorvane
