#include "core/protocol/dispatch.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/protocol/envelope.hpp"
#include "system/app_catalog.hpp"
#include "text/base64.hpp"
#include "text/unicode_case.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

const json* payload_value(const json& payload, const char* key) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

std::string payload_string(const json& payload, const char* key) {
  const json* value = payload_value(payload, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string ack(std::string_view id, std::string_view message, std::string_view reply_json) {
  return build_frame_text(EnvelopeType::Ack, id, message, reply_json);
}

// {"appId":…,"name":…} objects, comma-separated, in order.
void append_app_items(std::string& out, std::span<const AppEntry* const> apps) {
  bool first = true;
  for (const AppEntry* entry : apps) {
    out += first ? "{\"appId\":" : ",{\"appId\":";
    append_frame_string(out, entry->app_id);
    out += ",\"name\":";
    append_frame_string(out, entry->name);
    out += '}';
    first = false;
  }
}

std::string list_apps(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string query = payload_string(payload, "query");
  const std::uint64_t offset = payload_u64(payload_value(payload, "offset")).value_or(0);
  const std::uint64_t limit = payload_u64(payload_value(payload, "limit")).value_or(kDefaultListLimit);

  // The catalog is shared, with its names already lower-cased: a page costs a walk over
  // the names at most, never a copy of the catalog.
  const std::shared_ptr<const AppCatalog> catalog = system.app_catalog();
  const std::vector<AppEntry>& apps = catalog->entries;
  const std::string prepared = text::unicode_lower(text::trim_unicode_white_space(query));
  const std::uint64_t end = limit > std::numeric_limits<std::uint64_t>::max() - offset
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + limit;

  // The matches from `offset` up to `end`, and how many there are in all.
  std::vector<const AppEntry*> page;
  std::uint64_t total = 0;
  if (prepared.empty()) {
    total = apps.size();
    for (std::uint64_t i = std::min(offset, total); i < std::min(end, total); ++i) page.push_back(&apps[i]);
  } else {
    for (std::size_t i = 0; i < apps.size(); ++i) {
      if (catalog->lower_names[i].find(prepared) == std::string::npos) continue;
      if (total >= offset && total < end) page.push_back(&apps[i]);
      ++total;
    }
  }

  // The reply's keys in ascending byte order: hasMore, items, limit, offset, total.
  std::string reply = end < total ? "{\"hasMore\":true,\"items\":[" : "{\"hasMore\":false,\"items\":[";
  append_app_items(reply, page);
  reply += "],\"limit\":" + std::to_string(limit) + ",\"offset\":" + std::to_string(offset) +
           ",\"total\":" + std::to_string(total) + "}";
  return ack(id, message, reply);
}

std::string get_app_icon(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string app_id = payload_string(payload, "appId");
  if (app_id.empty()) {
    return error_frame(id, message, ErrorCode::InvalidPayload, "get_app_icon requires a non-empty appId.");
  }
  const auto png = system.app_icon_png(app_id);
  std::string reply = "{\"appId\":";
  append_frame_string(reply, app_id);
  reply += ",\"iconPngBase64\":";
  if (png)
    append_frame_string(reply, text::base64_encode(std::span<const std::uint8_t>(*png)));
  else
    reply += "null";
  reply += '}';
  return ack(id, message, reply);
}

std::string system_action(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string name = payload_string(payload, "action");
  const auto action = parse_system_action(name);
  if (!action) {
    return error_frame(id, message, ErrorCode::InvalidPayload, "Unknown system action: '" + name + "'.");
  }
  const Result<void> done = is_media_key_action(*action) ? system.press_media_key(*action) : system.power_action(*action);
  if (!done) return error_frame(id, message, ErrorCode::CommandFailed, done.error());
  std::string reply = "{\"action\":";
  append_frame_string(reply, system_action_name(*action));
  reply += ",\"ok\":true}";
  return ack(id, message, reply);
}

std::string launch_or_focus(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string target = payload_string(payload, "target");
  const Result<bool> focused = system.launch_app(target);
  if (!focused) return error_frame(id, message, ErrorCode::CommandFailed, focused.error());
  std::string reply = *focused ? "{\"action\":\"focused\",\"ok\":true,\"target\":"
                               : "{\"action\":\"launched\",\"ok\":true,\"target\":";
  append_frame_string(reply, target);
  reply += '}';
  return ack(id, message, reply);
}

}  // namespace

std::optional<SystemAction> parse_system_action(std::string_view name) {
  for (std::size_t i = 0; i < kSystemActionCount; ++i) {
    const auto action = static_cast<SystemAction>(i);
    if (system_action_name(action) == name) return action;
  }
  return std::nullopt;
}

std::vector<AppEntry> filter_apps_by_query(std::vector<AppEntry> apps, std::string_view prepared_query) {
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
  if (!paired) {
    return error_frame(id, message, ErrorCode::Unauthorized, "Device is not paired. Approve it on the PC first.");
  }
  if (message == "list_apps") return list_apps(*system, id, message, payload);
  if (message == "get_app_icon") return get_app_icon(*system, id, message, payload);
  if (message == "system_action") return system_action(*system, id, message, payload);
  if (message == "launch_or_focus") return launch_or_focus(*system, id, message, payload);
  if (message == "fail_test") return error_frame(id, message, ErrorCode::CommandFailed, "simulated failure");

  // The most frequent reply, written in one piece.
  std::string frame;
  frame.reserve(id.size() + 2 * message.size() + 96);
  begin_frame_text(frame, id, message);
  frame += "{\"echo\":";
  append_frame_string(frame, message);
  frame += ",\"ok\":true}";
  end_frame_text(frame, EnvelopeType::Ack);
  return frame;
}

}  // namespace quorvane
