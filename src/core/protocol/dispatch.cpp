/*
 * Builds the finished reply frame to every paired phone command other than the handshake.
 * dispatch_command refuses an unpaired device, then picks a handler by the message name. Each
 * handler reads its payload through payload_value or payload_string, calls SystemOps on the
 * caller's thread and writes a payload of fixed shape, which ack or error_frame wrap in an
 * envelope; an unknown message gets an echo ack. list_apps replies come from list_apps_frame, fed
 * by read_list_apps, and list_apps_is_quick lets a caller decide whether that may run on a network
 * thread. Payload keys are written in ascending byte order, like the envelope's own.
 */
#include "core/protocol/dispatch.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/protocol/envelope.hpp"
#include "system/app_catalog.hpp"
#include "system/app_search.hpp"
#include "text/base64.hpp"
#include "text/unicode_case.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

// A search that reads no more names than this one by one is answered on the phone's network
// thread: a name costs tens of instructions, so it holds up the thread's other phones for
// some tens of microseconds at most (a search for a word through 10,000 applications reads
// a few thousand). A longer one runs on a lookup pool.
constexpr std::size_t kQuickSearchNames = 4096;

// Null both for a payload that is not an object and for a missing key, so callers treat the two
// alike.
const json* payload_value(const json& payload, const char* key) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

// A missing key or a value that is not a string gives an empty string: get_app_icon refuses that,
// while launch_or_focus hands the empty target on to launch_app.
std::string payload_string(const json& payload, const char* key) {
  const json* value = payload_value(payload, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string ack(std::string_view id, std::string_view message, std::string_view reply_json) {
  return build_frame_text(EnvelopeType::Ack, id, message, reply_json);
}

// Runs synchronously on the calling thread through list_apps_frame, with a fresh AppSearch that
// this call discards afterwards.
std::string list_apps(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  // No phone's last search to start from: a search of its own.
  AppSearch search;
  return list_apps_frame(system.app_catalog(), search, id, message, read_list_apps(payload));
}

// A missing icon is not an error: the ack carries "iconPngBase64":null beside the appId.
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

// A missing or non-string "action" reads as an empty name and gets the same InvalidPayload reply
// as any unknown one.
std::string system_action(SystemOps& system, std::string_view id, std::string_view message, const json& payload) {
  const std::string name = payload_string(payload, "action");
  const auto action = parse_system_action(name);
  if (!action) {
    return error_frame(id, message, ErrorCode::InvalidPayload, "Unknown system action: '" + name + "'.");
  }
  // Media-key actions go to press_media_key and all others to power_action; the text of a failure
  // becomes the reason of a CommandFailed error.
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
  // The bool from launch_app selects the reported action: true writes "focused", false writes
  // "launched".
  std::string reply = *focused ? "{\"action\":\"focused\",\"ok\":true,\"target\":"
                               : "{\"action\":\"launched\",\"ok\":true,\"target\":";
  append_frame_string(reply, target);
  reply += '}';
  return ack(id, message, reply);
}

}  // namespace

// A linear scan over every action's wire name with an exact comparison, so a name in a different
// case is not found.
std::optional<SystemAction> parse_system_action(std::string_view name) {
  for (std::size_t i = 0; i < kSystemActionCount; ++i) {
    const auto action = static_cast<SystemAction>(i);
    if (system_action_name(action) == name) return action;
  }
  return std::nullopt;
}

// Lower-cases every name on each call. erase_if keeps the survivors in their original order, and
// an empty query keeps every entry because find of an empty string returns 0.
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

// The query counts only when it is a JSON string; one made only of white space gives an empty
// query, meaning every application. For example, {"query":"  Fire ","limit":-5} gives query
// "fire", offset 0 and limit 20, because payload_u64 refuses the negative limit and the default
// applies.
ListAppsRequest read_list_apps(const json& payload) {
  ListAppsRequest request;
  const json* query = payload_value(payload, "query");
  const std::string_view text =
      query != nullptr && query->is_string() ? std::string_view(query->get_ref<const std::string&>()) : "";
  const std::string_view trimmed = text::trim_unicode_white_space(text);
  if (!trimmed.empty()) request.query = text::unicode_lower(trimmed);
  request.offset = payload_u64(payload_value(payload, "offset")).value_or(0);
  request.limit = payload_u64(payload_value(payload, "limit")).value_or(kDefaultListLimit);
  return request;
}

bool list_apps_is_quick(const std::shared_ptr<const AppCatalog>& catalog, const AppSearch& search,
                        const ListAppsRequest& request) {
  // An empty query never reads names one by one, so it is always quick.
  return request.query.empty() || search.names_to_read(catalog, request.query) <= kQuickSearchNames;
}

std::string list_apps_frame(const std::shared_ptr<const AppCatalog>& catalog, AppSearch& search,
                            std::string_view id, std::string_view message, const ListAppsRequest& request) {
  const std::uint64_t offset = request.offset;
  const std::uint64_t limit = request.limit;
  // The end saturates instead of wrapping: offset 10 with limit 2^64-1 gives end 2^64-1, not 9.
  const std::uint64_t end = limit > std::numeric_limits<std::uint64_t>::max() - offset
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + limit;

  // The matches: every entry, or those whose name holds the query.
  const AppMatches matches =
      request.query.empty() ? AppMatches::all(catalog->size()) : search.find(catalog, request.query);
  const std::uint64_t total = matches.size();
  // Both bounds are clamped to total, so an offset past the end gives empty items. For example,
  // with total 25, offset 20 and limit 20 the result is first 20, stop 25 and hasMore false, since
  // end 40 is not below 25.
  const std::size_t first = static_cast<std::size_t>(std::min(offset, total));
  const std::size_t stop = static_cast<std::size_t>(std::min(end, total));

  // The whole frame in one string, its room reserved once; the items are written already.
  std::size_t room = id.size() + message.size() + 160;
  // A first pass adds each item's length plus a comma, so the appends below need no reallocation;
  // the 160 bytes cover the envelope keys and the three numbers.
  matches.for_each(first, stop, [&](std::size_t i) { room += catalog->item(i).size() + 1; });
  std::string frame;
  frame.reserve(room);
  begin_frame_text(frame, id, message);
  // The reply's keys in ascending byte order: hasMore, items, limit, offset, total.
  frame += end < total ? "{\"hasMore\":true,\"items\":[" : "{\"hasMore\":false,\"items\":[";
  bool comma = false;
  matches.for_each(first, stop, [&](std::size_t i) {
    if (comma) frame.push_back(',');
    comma = true;
    // catalog->item(i) is already finished JSON text for one entry and is appended as it is.
    frame.append(catalog->item(i));
  });
  const auto append_number = [&frame](std::uint64_t n) {
    // 24 characters hold the 20 digits of the largest uint64_t.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, n);
    frame.append(digits, written.ptr);
  };
  frame += "],\"limit\":";
  // The limit and offset are echoed as read from the request, not as clamped to total.
  append_number(limit);
  frame += ",\"offset\":";
  append_number(offset);
  frame += ",\"total\":";
  append_number(total);
  frame += '}';
  end_frame_text(frame, EnvelopeType::Ack);
  return frame;
}

std::string dispatch_command(const std::shared_ptr<SystemOps>& system, bool paired, std::string_view message,
                             std::string_view id, const json& payload) {
  // Checked before the message name, so even an unknown message from an unpaired device gets
  // Unauthorized.
  if (!paired) {
    return error_frame(id, message, ErrorCode::Unauthorized, "Device is not paired. Approve it on the PC first.");
  }
  if (message == "list_apps") return list_apps(*system, id, message, payload);
  if (message == "get_app_icon") return get_app_icon(*system, id, message, payload);
  if (message == "system_action") return system_action(*system, id, message, payload);
  if (message == "launch_or_focus") return launch_or_focus(*system, id, message, payload);
  // A fixed CommandFailed reply, whatever the payload.
  if (message == "fail_test") return error_frame(id, message, ErrorCode::CommandFailed, "simulated failure");

  // The most frequent reply, written in one piece.
  std::string frame;
  // The echo writes the message twice, once in the envelope and once in the payload, hence twice
  // its size in the reservation.
  frame.reserve(id.size() + 2 * message.size() + 96);
  begin_frame_text(frame, id, message);
  frame += "{\"echo\":";
  append_frame_string(frame, message);
  frame += ",\"ok\":true}";
  end_frame_text(frame, EnvelopeType::Ack);
  return frame;
}

}  // namespace quorvane
