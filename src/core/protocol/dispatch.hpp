#pragma once
// The answers to every phone command except "handshake".

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "system/system_ops.hpp"

namespace quorvane {

class AppSearch;  // system/app_search.hpp

inline constexpr std::uint64_t kDefaultListLimit = 20;

// The finished reply frame (an ack or an error envelope with the request's id and message)
// to one command. Refuses everything while `paired` is false. Calls the system operations
// on the caller's thread and may block there; nothing is logged.
std::string dispatch_command(const std::shared_ptr<SystemOps>& system, bool paired, std::string_view message,
                             std::string_view id, const nlohmann::json& payload);

// A list_apps request as its payload gives it: the query trimmed and lower-cased (empty:
// every application), the offset and the limit (defaults for what is missing).
struct ListAppsRequest {
  std::string query;
  std::uint64_t offset = 0;
  std::uint64_t limit = kDefaultListLimit;
};
ListAppsRequest read_list_apps(const nlohmann::json& payload);

// The reply frame to a paired phone's list_apps, answered from `catalog`. `search` is that
// phone's last search, which this one may start from and then replaces.
std::string list_apps_frame(const std::shared_ptr<const AppCatalog>& catalog, AppSearch& search,
                            std::string_view id, std::string_view message, const ListAppsRequest& request);

// Whether list_apps_frame answers without reading many names one by one, so quickly that
// a network thread may run it without holding up its other phones.
bool list_apps_is_quick(const std::shared_ptr<const AppCatalog>& catalog, const AppSearch& search,
                        const ListAppsRequest& request);

// Exactly one of the eleven wire names, byte for byte; none for anything else.
std::optional<SystemAction> parse_system_action(std::string_view name);

// The entries, in list order, whose display name lower-cased (full Unicode mapping)
// contains `prepared_query` (already trimmed and lower-cased).
std::vector<AppEntry> filter_apps_by_query(std::vector<AppEntry> apps, std::string_view prepared_query);

// [{"appId","name"}, …] in the same order.
nlohmann::json app_items_json(std::span<const AppEntry> apps);

}  // namespace quorvane
