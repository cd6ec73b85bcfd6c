#include "shell/page_commands.hpp"

#include "core/device_commands.hpp"
#include "core/host_identity.hpp"
#include "core/pairing_qr.hpp"
#include "core/server.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

namespace quorvane {
namespace {

using Json = nlohmann::json;
using Command = std::function<Result<std::string>(PageContext&, const Json&)>;

// The shell's own rejection for an argument that is missing or of the wrong type; the
// command's body does not run.
Error bad_argument(std::string_view command, std::string_view key, std::string_view expected) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
               std::string(expected)};
}

Result<std::string> text_arg(std::string_view command, const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return bad_argument(command, key, "a string");
  return args[key].get<std::string>();
}

Result<bool> bool_arg(std::string_view command, const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_boolean()) return bad_argument(command, key, "a boolean");
  return args[key].get<bool>();
}

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::string> as_json(Result<AgentRunState> r) {
  if (!r) return Error{r.error()};
  return r->to_json();
}

const std::string kNull = "null";

const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table{
      {"get_status", [](PageContext& c, const Json&) -> Result<std::string> { return get_status(c.state).to_json(); }},
      {"start_agent", [](PageContext& c, const Json&) { return as_json(start_server(c.app, c.state, c.runtime)); }},
      {"stop_agent", [](PageContext& c, const Json&) { return as_json(stop_agent(c.app, c.state)); }},
      {"issue_pairing_qr",
       [](PageContext& c, const Json&) -> Result<std::string> {
         auto qr = issue_pairing_qr(c.state.running(), lan_ip(), c.state.bound_port.load(), *c.state.pairing_token);
         if (!qr) return Error{qr.error()};
         nlohmann::ordered_json j = *qr;
         return dump(j);
       }},
      {"cancel_pairing_qr",
       [](PageContext& c, const Json&) -> Result<std::string> {
         cancel_pairing_qr(*c.state.pairing_token);
         return kNull;
       }},
      {"get_known_devices",
       [](PageContext& c, const Json&) -> Result<std::string> { return dump(get_known_devices(c.state)); }},
      {"list_blocked_devices",
       [](PageContext& c, const Json&) -> Result<std::string> { return dump(list_blocked_devices(c.state)); }},
      {"forget_device",
       [](PageContext& c, const Json& a) -> Result<std::string> {
         auto id = text_arg("forget_device", a, "deviceId");
         if (!id) return Error{id.error()};
         forget_device(c.app, c.state, *id);
         return kNull;
       }},
      {"block_device",
       [](PageContext& c, const Json& a) -> Result<std::string> {
         auto id = text_arg("block_device", a, "deviceId");
         if (!id) return Error{id.error()};
         auto name = text_arg("block_device", a, "deviceName");
         if (!name) return Error{name.error()};
         block_device(c.app, c.state, *id, *name);
         return kNull;
       }},
      {"unblock_device",
       [](PageContext& c, const Json& a) -> Result<std::string> {
         auto id = text_arg("unblock_device", a, "deviceId");
         if (!id) return Error{id.error()};
         unblock_device(c.app, c.state, *id);
         return kNull;
       }},
      {"resolve_pairing",
       [](PageContext& c, const Json& a) -> Result<std::string> {
         auto request = text_arg("resolve_pairing", a, "requestId");
         if (!request) return Error{request.error()};
         auto approved = bool_arg("resolve_pairing", a, "approved");
         if (!approved) return Error{approved.error()};
         resolve_pairing(c.state, *request, *approved);
         return kNull;
       }},
      {"deny_and_block",
       [](PageContext& c, const Json& a) -> Result<std::string> {
         auto request = text_arg("deny_and_block", a, "requestId");
         if (!request) return Error{request.error()};
         auto id = text_arg("deny_and_block", a, "deviceId");
         if (!id) return Error{id.error()};
         auto name = text_arg("deny_and_block", a, "deviceName");
         if (!name) return Error{name.error()};
         deny_and_block(c.app, c.state, *request, *id, *name);
         return kNull;
       }},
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
