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

inline constexpr std::uint64_t kDefaultListLimit = 20;

// The finished reply frame (an ack or an error envelope with the request's id and message)
// to one command. Refuses everything while `paired` is false. Calls the system operations
// on the caller's thread and may block there; nothing is logged.
std::string dispatch_command(const std::shared_ptr<SystemOps>& system, bool paired, std::string_view message,
                             std::string_view id, const nlohmann::json& payload);

// The reply frame to a paired phone's list_apps, answered from `catalog`.
std::string list_apps_frame(const AppCatalog& catalog, std::string_view id, std::string_view message,
                            const nlohmann::json& payload);

// Exactly one of the eleven wire names, byte for byte; none for anything else.
std::optional<SystemAction> parse_system_action(std::string_view name);

// The entries, in list order, whose display name lower-cased (full Unicode mapping)
// contains `prepared_query` (already trimmed and lower-cased).
std::vector<AppEntry> filter_apps_by_query(std::vector<AppEntry> apps, std::string_view prepared_query);

// [{"appId","name"}, …] in the same order.
nlohmann::json app_items_json(std::span<const AppEntry> apps);

}  // namespace quorvane
