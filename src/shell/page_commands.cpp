/*
 * Runs the page's named commands against the agent's core functions and settles each one with JSON
 * text or an error. handle_page_call handles start_agent itself: that command runs on the
 * runtime's io context, and its answer is posted back to the main thread. Every other name is
 * looked up in a static table of Command entries, and each entry's needs_state flag is checked
 * against ctx.state before its body runs. Bodies read their arguments through Args and turn
 * results into answer text with dump, done or as_json.
 */
#include "shell/page_commands.hpp"

#include "core/page/device_commands.hpp"
#include "core/host_identity.hpp"
#include "core/page/manual_app_commands.hpp"
#include "core/pairing/pairing_qr.hpp"
#include "core/net/server.hpp"
#include "core/page/settings_commands.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <map>

namespace quorvane {
namespace {

using Json = nlohmann::json;

// An indent of -1 gives compact one-line text, and the replace handler swaps invalid UTF-8 bytes
// for U+FFFD instead of throwing, so a stray byte in stored text cannot abort an answer.
std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The answer text of every command that has nothing to return.
const std::string kNull = "null";

// The page's arguments of one call, taken by type. Keys match exactly (letter case
// included); a missing key, null or another type is the shell's own rejection.
class Args {
 public:
  // Keeps only a view and a reference, so the command name and the args must outlive the Args.
  // handle_page_call builds it as a temporary inside the settle call, where both are alive.
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  Result<std::string> text(const char* key) const {
    const Json* v = find(key);
    if (!v || !v->is_string()) return bad(key, "a string");
    // get cannot throw here because the type was checked just above.
    return v->get<std::string>();
  }

  Result<bool> flag(const char* key) const {
    const Json* v = find(key);
    if (!v || !v->is_boolean()) return bad(key, "a boolean");
    return v->get<bool>();
  }

  // Missing or null is absent; a string is the value; anything else is rejected.
  Result<std::optional<std::string>> optional_text(const char* key) const {
    const Json* v = find(key);
    // A missing key and an explicit null both mean absent, so the page may send either.
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return bad(key, "a string or null");
    return std::optional<std::string>(v->get<std::string>());
  }

 private:
  const Json* find(const char* key) const {
    // When args is not an object (an array, a scalar or null), every key counts as missing. text
    // and flag then reject, and optional_text answers absent.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    // Points into args_, so it is valid only as long as the referenced JSON.
    return it == args_.end() ? nullptr : &*it;
  }

  // For example, forget_device with a number as deviceId gives "invalid args `deviceId` for
  // command `forget_device`: expected a string".
  Error bad(const char* key, const char* expected) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: expected " +
                 expected};
  }

  std::string_view command_;
  const Json& args_;
};

std::filesystem::path utf8_path(const std::string& text) {
  // Going through u8string makes the page's text be read as UTF-8 rather than in the narrow native
  // encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The answer of a body without result: null, or its error text.
Result<std::string> done(const Result<void>& r) {
  // Only the error text is carried over; any success answers null.
  if (!r) return Error{r.error()};
  return kNull;
}

template <class T>
Result<std::string> as_json(const Result<T>& r) {
  if (!r) return Error{r.error()};
  // T's to_json result must convert to std::string; it becomes the answer as is.
  return r->to_json();
}

// One command's body with its arguments taken. `state` is never null for commands that
// say they need it.
using Body = Result<std::string> (*)(const PageContext&, AgentState*, const Args&);

struct Command {
  // When true, handle_page_call settles an error before the body runs if ctx.state is null, so the
  // body may dereference its state pointer.
  bool needs_state;
  Body body;
};

const std::map<std::string, Command, std::less<>>& commands() {
  // A function-local static, built once on first use. std::less<> lets lookups take a string_view
  // without building a std::string.
  static const std::map<std::string, Command, std::less<>> table{
      {"get_status", {true, [](const PageContext&, AgentState* s, const Args&) -> Result<std::string> {
                        return get_status(*s).to_json();
                      }}},
      {"stop_agent", {true, [](const PageContext& c, AgentState* s, const Args&) -> Result<std::string> {
                        return as_json(stop_agent(c.app, *s));
                      }}},
      {"show_window", {false, [](const PageContext& c, AgentState*, const Args&) -> Result<std::string> {
                         // Answers null whether or not a desktop shell is present.
                         if (c.app) c.app->show_main_window();
                         return kNull;
                       }}},
      {"get_settings", {true, [](const PageContext&, AgentState* s, const Args&) -> Result<std::string> {
                          nlohmann::ordered_json j = get_settings(*s);
                          // autostartError is added only when a registration error exists.
                          // ordered_json keeps it after the keys get_settings put there.
                          if (auto refused = autostart_registration_error(*s)) j["autostartError"] = *refused;
                          return dump(j);
                        }}},
      {"set_autostart", {true, [](const PageContext& c, AgentState* s, const Args& a) -> Result<std::string> {
                           auto enabled = a.flag("enabled");
                           // Each body checks its arguments in order and stops at the first bad
                           // one, so only that error reaches the page.
                           if (!enabled) return Error{enabled.error()};
                           return done(set_autostart(c.app, *s, *enabled));
                         }}},
      {"set_auto_listen", {true, [](const PageContext&, AgentState* s, const Args& a) -> Result<std::string> {
                             auto enabled = a.flag("enabled");
                             if (!enabled) return Error{enabled.error()};
                             return done(set_auto_listen(*s, *enabled));
                           }}},
      {"get_known_devices", {true, [](const PageContext&, AgentState* s, const Args&) -> Result<std::string> {
                               return dump(get_known_devices(*s));
                             }}},
      {"forget_device", {true, [](const PageContext& c, AgentState* s, const Args& a) -> Result<std::string> {
                           auto id = a.text("deviceId");
                           if (!id) return Error{id.error()};
                           return done(forget_device(c.app, *s, *id));
                         }}},
      {"block_device", {true, [](const PageContext& c, AgentState* s, const Args& a) -> Result<std::string> {
                          auto id = a.text("deviceId");
                          if (!id) return Error{id.error()};
                          auto name = a.text("deviceName");
                          if (!name) return Error{name.error()};
                          return done(block_device(c.app, *s, *id, *name));
                        }}},
      {"unblock_device", {true, [](const PageContext& c, AgentState* s, const Args& a) -> Result<std::string> {
                            auto id = a.text("deviceId");
                            if (!id) return Error{id.error()};
                            return done(unblock_device(c.app, *s, *id));
                          }}},
      {"list_blocked_devices", {true, [](const PageContext&, AgentState* s, const Args&) -> Result<std::string> {
                                  return dump(list_blocked_devices(*s));
                                }}},
      {"resolve_pairing", {true, [](const PageContext&, AgentState* s, const Args& a) -> Result<std::string> {
                             auto request = a.text("requestId");
                             if (!request) return Error{request.error()};
                             auto approved = a.flag("approved");
                             if (!approved) return Error{approved.error()};
                             // Whatever resolve_pairing does with the request, the answer is null.
                             resolve_pairing(*s, *request, *approved);
                             return kNull;
                           }}},
      {"deny_and_block", {true, [](const PageContext& c, AgentState* s, const Args& a) -> Result<std::string> {
                            auto request = a.text("requestId");
                            if (!request) return Error{request.error()};
                            auto id = a.text("deviceId");
                            if (!id) return Error{id.error()};
                            auto name = a.text("deviceName");
                            if (!name) return Error{name.error()};
                            return done(deny_and_block(c.app, *s, *request, *id, *name));
                          }}},
      {"issue_pairing_qr", {true, [](const PageContext&, AgentState* s, const Args&) -> Result<std::string> {
                              // The QR is built from whether the server is running, the LAN
                              // address and the port it bound. A refusal from issue_pairing_qr
                              // goes back as its error text.
                              auto qr = issue_pairing_qr(s->running(), lan_ip(), s->bound_port.load(), *s->pairing_token);
                              if (!qr) return Error{qr.error()};
                              // Converted through ordered_json so that the keys keep the order the
                              // QR type's conversion gives them.
                              nlohmann::ordered_json j = *qr;
                              return dump(j);
                            }}},
      {"cancel_pairing_qr", {true, [](const PageContext&, AgentState* s, const Args&) -> Result<std::string> {
                               cancel_pairing_qr(*s->pairing_token);
                               return kNull;
                             }}},
      {"pick_manual_app", {false, [](const PageContext& c, AgentState*, const Args&) -> Result<std::string> {
                             // Answers null as soon as pick_manual_app returns; no result travels
                             // back in this answer.
                             pick_manual_app(c.app);
                             return kNull;
                           }}},
      {"resolve_manual_app", {false, [](const PageContext&, AgentState*, const Args& a) -> Result<std::string> {
                                auto path = a.text("path");
                                if (!path) return Error{path.error()};
                                // The page's path text is taken as UTF-8 before resolving.
                                auto resolved = resolve_manual_app(utf8_path(*path));
                                if (!resolved) return Error{resolved.error()};
                                return dump(resolved_app_json(*resolved));
                              }}},
      {"add_manual_app", {true, [](const PageContext& c, AgentState* s, const Args& a) -> Result<std::string> {
                            auto id = a.text("appId");
                            if (!id) return Error{id.error()};
                            auto name = a.text("name");
                            if (!name) return Error{name.error()};
                            // iconPath may be missing or null for no icon; any other non-string
                            // type rejects the call before add_manual_app runs.
                            auto icon = a.optional_text("iconPath");
                            if (!icon) return Error{icon.error()};
                            return done(add_manual_app(c.app, *s, std::move(*id), *name, std::move(*icon)));
                          }}},
      {"remove_manual_app", {true, [](const PageContext& c, AgentState* s, const Args& a) -> Result<std::string> {
                               auto id = a.text("appId");
                               if (!id) return Error{id.error()};
                               return done(remove_manual_app(c.app, *s, *id));
                             }}},
      {"list_manual_apps", {true, [](const PageContext&, AgentState* s, const Args&) -> Result<std::string> {
                              return dump(list_manual_apps(*s));
                            }}},
  };
  return table;
}

// For example, get_status before the state exists gives "command `get_status` needs the agent
// state (field `state`), which is not set up yet".
Error state_missing(std::string_view name) {
  return Error{"command `" + std::string(name) + "` needs the agent state (field `state`), which is not set up yet"};
}

// start_agent binds and spawns the server's tasks, which can take a moment: it runs on the
// runtime so that the window stays responsive (get_status is answered meanwhile), and its
// answer is settled back on the main thread.
void start_agent_call(const PageContext& ctx, PageSettle settle) {
  // The state is checked before the shell, so a call without either reports the missing state.
  if (!ctx.state) return settle(state_missing("start_agent"));
  if (!ctx.app || !ctx.runtime) return settle(Error{"command `start_agent` needs the desktop shell"});
  // The context's pointers are copied into the job because ctx lives only for this call. The
  // objects they point to must outlive the posted job.
  boost::asio::post(ctx.runtime->io(), [app = ctx.app, state = ctx.state, runtime = ctx.runtime,
                                        settle = std::move(settle)]() mutable {
    Result<std::string> answer = as_json(start_server(app, *state, *runtime));
    // The answer is moved back to the main thread, so settle runs there just as it does for the
    // table's commands.
    app->post_to_main([settle = std::move(settle), answer = std::move(answer)]() mutable { settle(std::move(answer)); });
  });
}

}  // namespace

void handle_page_call(const PageContext& ctx, std::string_view name, const nlohmann::json& args, PageSettle settle) {
  // start_agent is not in the table, and it is the only command whose settle may run after this
  // function returns.
  if (name == "start_agent") return start_agent_call(ctx, std::move(settle));
  const auto& table = commands();
  auto it = table.find(name);
  // Every path settles exactly once, including unknown names.
  if (it == table.end()) return settle(Error{"Unknown command: " + std::string(name)});
  if (it->second.needs_state && !ctx.state) return settle(state_missing(name));
  // The Args temporary refers to name and args, which stay alive for the whole call to the body.
  settle(it->second.body(ctx, ctx.state, Args(name, args)));
}

}  // namespace quorvane
