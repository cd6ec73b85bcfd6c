/*
 * Turns a command from a device into one reply frame. dispatch_command checks pairing first and
 * then picks a handler by message name. Each handler reads its fields from the JSON payload, calls
 * SystemOps, and answers with an ack frame carrying a JSON reply or with an error frame. A message
 * name with no handler gets an echo ack rather than an error.
 */
#include "core/dispatch.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/envelope.hpp"
#include "text/base64.hpp"
#include "text/unicode_case.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

// Returns null both when the payload is not an object and when the key is absent, so callers treat
// the two cases alike.
const json* payload_value(const json& payload, const char* key) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

std::string payload_string(const json& payload, const char* key) {
  const json* value = payload_value(payload, key);
  // A missing key or a non-string value gives "", the same result as an actual empty string.
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string ack(std::string_view id, std::string_view message, const json& reply) {
  return build_frame(EnvelopeType::Ack, id, message, reply);
}

std::string list_apps(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string query = payload_string(payload, "query");
  // payload_u64 gives nullopt for absent, negative or non-numeric values, and those fall back to
  // the defaults.
  const std::uint64_t offset = payload_u64(payload_value(payload, "offset")).value_or(0);
  const std::uint64_t limit = payload_u64(payload_value(payload, "limit")).value_or(kDefaultListLimit);

  std::vector<AppEntry> apps = system.app_library();
  // The query is trimmed and lowercased once. A query of only white space is empty afterwards and
  // lists every app.
  const std::string prepared = text::unicode_lower(text::trim_unicode_white_space(query));
  if (!prepared.empty()) apps = filter_apps_by_query(std::move(apps), prepared);

  const std::uint64_t total = apps.size();
  // offset + limit saturates at the largest uint64 instead of wrapping; for example, offset 5 with
  // the maximum limit gives the maximum.
  const std::uint64_t end = limit > std::numeric_limits<std::uint64_t>::max() - offset
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + limit;
  // Clamping both ends to total keeps the page inside apps. With total 20, offset 5 and limit 10,
  // the page is items 5 to 14. With offset 30, start and stop are both 20, so the page is empty.
  const std::uint64_t start = std::min(offset, total);
  const std::uint64_t stop = std::min(end, total);
  const std::span<const AppEntry> page(apps.data() + start, stop > start ? stop - start : 0);

  json reply = json::object();
  // Compares the unclamped end with total; in the example above, 15 < 20, so hasMore is true.
  reply["hasMore"] = end < total;
  reply["items"] = app_items_json(page);
  // Echoes limit and offset as read, after defaults, not the clamped values.
  reply["limit"] = limit;
  reply["offset"] = offset;
  reply["total"] = total;
  return ack(id, message, reply);
}

std::string get_app_icon(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string app_id = payload_string(payload, "appId");
  if (app_id.empty()) {
    return error_frame(id, message, ErrorCode::InvalidPayload, "get_app_icon requires a non-empty appId.");
  }
  const auto png = system.app_icon_png(app_id);
  json reply = json::object();
  reply["appId"] = app_id;
  // A missing icon gives JSON null rather than an error frame.
  reply["iconPngBase64"] = png ? json(text::base64_encode(std::span<const std::uint8_t>(*png))) : json(nullptr);
  return ack(id, message, reply);
}

std::string system_action(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string name = payload_string(payload, "action");
  const auto action = parse_system_action(name);
  if (!action) {
    return error_frame(id, message, ErrorCode::InvalidPayload, "Unknown system action: '" + name + "'.");
  }
  // Media-key actions go to press_media_key, and every other action goes to power_action.
  const Result<void> done = is_media_key_action(*action) ? system.press_media_key(*action) : system.power_action(*action);
  if (!done) return error_frame(id, message, ErrorCode::CommandFailed, done.error());
  json reply = json::object();
  reply["action"] = system_action_name(*action);
  reply["ok"] = true;
  return ack(id, message, reply);
}

std::string launch_or_focus(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string target = payload_string(payload, "target");
  // The bool result says whether an existing app was focused (true) or a new one launched. An
  // empty target is passed on unchanged.
  const Result<bool> focused = system.launch_app(target);
  if (!focused) return error_frame(id, message, ErrorCode::CommandFailed, focused.error());
  json reply = json::object();
  reply["action"] = *focused ? "focused" : "launched";
  reply["ok"] = true;
  reply["target"] = target;
  return ack(id, message, reply);
}

}  // namespace

std::optional<SystemAction> parse_system_action(std::string_view name) {
  // Checks each enum value from 0 up to kSystemActionCount - 1 by its name; the match is exact and
  // case-sensitive.
  for (std::size_t i = 0; i < kSystemActionCount; ++i) {
    const auto action = static_cast<SystemAction>(i);
    if (system_action_name(action) == name) return action;
  }
  return std::nullopt;
}

std::vector<AppEntry> filter_apps_by_query(std::vector<AppEntry> apps, std::string_view prepared_query) {
  // Keeps the entries whose lowercased name contains the already-lowercased query, in their
  // original order.
  std::erase_if(apps, [prepared_query](const AppEntry& entry) {
    return text::unicode_lower(entry.name).find(prepared_query) == std::string::npos;
  });
  return apps;
}

json app_items_json(std::span<const AppEntry> apps) {
  json items = json::array();
  for (const AppEntry& entry : apps) {
    json item = json::object();
    item["appId"] = entry.app_id;
    item["name"] = entry.name;
    items.push_back(std::move(item));
  }
  return items;
}

std::string dispatch_command(const std::shared_ptr<SystemOps>& system, bool paired, std::string_view message,
                             std::string_view id, const json& payload) {
  // Pairing is checked before the message name, so even an unknown name gets Unauthorized from an
  // unpaired device.
  if (!paired) {
    return error_frame(id, message, ErrorCode::Unauthorized, "Device is not paired. Approve it on the PC first.");
  }
  if (message == "list_apps") return list_apps(*system, id, message, payload);
  if (message == "get_app_icon") return get_app_icon(*system, id, message, payload);
  if (message == "system_action") return system_action(*system, id, message, payload);
  if (message == "launch_or_focus") return launch_or_focus(*system, id, message, payload);
  // fail_test always produces a CommandFailed error frame.
  if (message == "fail_test") return error_frame(id, message, ErrorCode::CommandFailed, "simulated failure");

  // Any other message name gets an ack that echoes the name back.
  json reply = json::object();
  reply["echo"] = message;
  reply["ok"] = true;
  return ack(id, message, reply);
}

}  // namespace quorvane
