#pragma once
// The page's command table: the 21 commands the window's page (and the console host) can
// invoke, answered with compact JSON or an error text that the page shows unchanged.

#include "base/result.hpp"
#include "core/agent_state.hpp"
#include "core/shell.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

namespace rt {
class Runtime;
}

// What a call can take besides the page's arguments. `state` is null until setup has
// built it; a command that needs it is then rejected.
struct PageContext {
  AppHandle app;
  AgentState* state = nullptr;
  rt::Runtime* runtime = nullptr;
};

// Settles one call: the answer as compact JSON ("null" for none), or the error text.
using PageSettle = std::function<void(Result<std::string>)>;

// Handles one call from the page; main thread, one call at a time. `settle` is called
// exactly once: before this returns for every command except start_agent, which runs on
// the runtime and settles through the shell's post_to_main. A name that is not in the
// table (letter case counts) is rejected with "Unknown command: <name>". Arguments are
// taken strictly, one by one in a fixed order: the first missing or ill-typed one rejects
// the call and the body does not run. Keys the command doesn't use are ignored.
void handle_page_call(const PageContext& ctx, std::string_view name, const nlohmann::json& args, PageSettle settle);

}  // namespace quorvane
