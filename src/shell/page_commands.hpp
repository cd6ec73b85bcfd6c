#pragma once
// The page's command table: every command the window's page (or the console host) can
// invoke, answered with a JSON value or an error text.

#include "base/result.hpp"
#include "core/agent_state.hpp"
#include "core/shell.hpp"
#include "runtime/runtime.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace quorvane {

struct PageContext {
  AppHandle app;
  AgentState& state;
  rt::Runtime& runtime;
};

// The answer as compact JSON text, or the error text the page shows.
// "Unknown command: <name>" for a name the table doesn't have.
Result<std::string> run_page_command(PageContext& ctx, std::string_view name, const nlohmann::json& args);

}  // namespace quorvane
