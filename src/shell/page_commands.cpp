#include "shell/page_commands.hpp"

#include "core/server.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

namespace quorvane {
namespace {

using Command = std::function<Result<std::string>(PageContext&, const nlohmann::json&)>;

Result<std::string> as_json(Result<AgentRunState> r) {
  if (!r) return Error{r.error()};
  return r->to_json();
}

const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table{
      {"get_status", [](PageContext& c, const nlohmann::json&) -> Result<std::string> {
         return get_status(c.state).to_json();
       }},
      {"start_agent",
       [](PageContext& c, const nlohmann::json&) { return as_json(start_server(c.app, c.state, c.runtime)); }},
      {"stop_agent", [](PageContext& c, const nlohmann::json&) { return as_json(stop_agent(c.app, c.state)); }},
  };
  return table;
}

}  // namespace

Result<std::string> run_page_command(PageContext& ctx, std::string_view name, const nlohmann::json& args) {
  const auto& table = commands();
  auto it = table.find(name);
  if (it == table.end()) return Error{"Unknown command: " + std::string(name)};
  return it->second(ctx, args);
}

}  // namespace quorvane
