// The page's command table against a real agent state in a temporary folder, with a fake
// shell. start_agent binds the network and is covered by the integration tests.

#include "shell/page_commands.hpp"

#include "core/net/server.hpp"
#include "core/test_folder.hpp"
#include "core/fake_shell.hpp"
#include "shell/setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

using testing::FakeShell;
using Json = nlohmann::json;

// Each test gets a fresh agent state, loaded from an empty temporary folder, and a fake shell that
// records shown windows, autostart changes and emitted events.
class PageCommands : public ::testing::Test {
 protected:
  PageCommands() : state_(load_agent_state(folder_.path())) {}

  // The answer, settled before the call returns; "ERR:<text>" for a rejection.
  std::string call(std::string_view name, const Json& args = Json::object(), AgentState* state = nullptr) {
    // A state passed in replaces the fixture's own, which lets a test drive a state loaded from
    // another folder.
    PageContext ctx{shell_, state ? state : state_.get(), nullptr};
    std::optional<std::string> out;
    handle_page_call(ctx, name, args, [&](Result<std::string> r) {
      // The callback must run exactly once; settling a second time is a failure.
      EXPECT_FALSE(out.has_value()) << "settled twice";
      out = r ? *r : "ERR:" + r.error();
    });
    EXPECT_TRUE(out.has_value()) << name << " was not settled";
    return out.value_or("<unsettled>");
  }

  // Copies the apps out while the lock is held, so the test reads them after the lock is released.
  std::vector<ManualApp> stored_apps() { return state_->manual_apps->lock()->apps; }

  TestFolder folder_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::unique_ptr<AgentState> state_;
};

TEST_F(PageCommands, AnswersAreCompactJsonInDeclarationOrder) {
  // Keys keep declaration order and are not sorted, since sorting would put autoListen before
  // autostart.
  EXPECT_EQ(call("get_settings"), R"({"autostart":true,"autoListen":true})");
  // The address comes from get_status itself because it is not a fixed value.
  EXPECT_EQ(call("get_status"), R"({"running":false,"address":")" + get_status(*state_).address +
                                    R"(","connections":0})");
  EXPECT_EQ(call("list_manual_apps"), "[]");
  EXPECT_EQ(call("get_known_devices"), "[]");
  EXPECT_EQ(call("list_blocked_devices"), "[]");
  EXPECT_EQ(call("cancel_pairing_qr"), "null");
  // A call with no result answers the JSON literal null.
  EXPECT_EQ(call("add_manual_app", {{"appId", "C:\\A.exe"}, {"name", "A"}}), "null");
  // Inside the JSON text the backslash is escaped once more.
  EXPECT_EQ(call("list_manual_apps"), R"([{"appId":"C:\\A.exe","name":"A"}])");
  EXPECT_EQ(call("show_window"), "null");
  // show_window acts through the shell, and the fake counts each window shown.
  EXPECT_EQ(shell_->windows_shown, 1);
}

TEST_F(PageCommands, NamesMatchExactlyAndWhole) {
  // Each name differs from a real command only by case, truncation, a trailing space or being
  // empty, and every one must miss.
  for (const char* name : {"Get_Status", "GET_STATUS", "get_statu", "get_status ", "", "start_Agent"}) {
    EXPECT_EQ(call(name), std::string("ERR:Unknown command: ") + name);
  }
  // A rejected name emits no event.
  EXPECT_TRUE(shell_->events().empty());
}

// Each row: a call whose arguments can't be taken. The body must not run: nothing is
// stored, nothing emitted, and the rejection names the command and the key.
struct Rejected {
  // The command name that the rejection must quote in backticks.
  const char* command;
  Json args;
  // The key the rejection must name in backticks; when args is not an object, this is the first
  // key the command takes.
  const char* key;
};

TEST_F(PageCommands, IllTypedOrMissingArgumentsRejectAndChangeNothing) {
  // The rows cover a missing key, a wrong type, null where text or a bool is needed, key names off
  // by case, and arguments that are not an object.
  const std::vector<Rejected> rows{
      {"block_device", {{"deviceId", "a"}}, "deviceName"},
      {"block_device", {{"deviceId", 1}, {"deviceName", "n"}}, "deviceId"},
      {"block_device", {{"deviceId", nullptr}, {"deviceName", "n"}}, "deviceId"},
      {"forget_device", {{"DeviceId", "a"}}, "deviceId"},
      {"set_auto_listen", {{"enabled", "false"}}, "enabled"},
      {"set_auto_listen", {{"enabled", 0}}, "enabled"},
      {"set_autostart", {{"enabled", nullptr}}, "enabled"},
      {"add_manual_app", {{"appId", "x"}, {"name", "X"}, {"iconPath", 5}}, "iconPath"},
      {"add_manual_app", {{"appId", "x"}, {"iconPath", "i"}}, "name"},
      {"add_manual_app", {{"name", "X"}}, "appId"},
      {"remove_manual_app", {{"appid", "x"}}, "appId"},
      {"deny_and_block", {{"requestId", "r"}, {"deviceId", "d"}}, "deviceName"},
      {"resolve_pairing", {{"requestId", "r"}}, "approved"},
      {"resolve_manual_app", {{"path", Json::array()}}, "path"},
      {"unblock_device", Json::array({"a"}), "deviceId"},
  };
  for (const auto& row : rows) {
    const std::string answer = call(row.command, row.args);
    EXPECT_THAT(answer, ::testing::StartsWith("ERR:")) << row.command << " " << row.args.dump();
    EXPECT_THAT(answer, ::testing::HasSubstr(std::string("`") + row.key + "`")) << answer;
    EXPECT_THAT(answer, ::testing::HasSubstr(std::string("`") + row.command + "`")) << answer;
  }
  // Nothing was emitted, no autostart change was made, no app or block was stored, and the
  // settings still hold their defaults, so every rejection came before a body ran.
  EXPECT_TRUE(shell_->events().empty());
  EXPECT_TRUE(shell_->changes.empty());
  EXPECT_TRUE(stored_apps().empty());
  EXPECT_TRUE(state_->blocked_devices->lock()->devices.empty());
  EXPECT_EQ(call("get_settings"), R"({"autostart":true,"autoListen":true})");
}

TEST_F(PageCommands, ArgumentsAreTakenInTableOrder) {
  // Both keys are wrong: the first one of the table is the one reported.
  EXPECT_THAT(call("block_device", Json::object()), ::testing::HasSubstr("`deviceId`"));
  // deviceId is present but mistyped and requestId is absent; requestId comes first in the table,
  // so it is the one reported.
  EXPECT_THAT(call("deny_and_block", {{"deviceId", 1}}), ::testing::HasSubstr("`requestId`"));
}

TEST_F(PageCommands, ResolvePairingWithoutApprovedLeavesTheRequestPending) {
  auto [tx, rx] = rt::oneshot<bool>();
  // Registers a pending approval whose sender resolve_pairing would consume.
  state_->pending_approvals->lock()->emplace("agt-req-1", std::move(tx));
  EXPECT_THAT(call("resolve_pairing", {{"requestId", "agt-req-1"}}), ::testing::StartsWith("ERR:"));
  // The failed call left the entry in place, so a complete call can still resolve it.
  EXPECT_EQ(state_->pending_approvals->lock()->count("agt-req-1"), 1u);
  EXPECT_EQ(call("resolve_pairing", {{"requestId", "agt-req-1"}, {"approved", true}}), "null");
  // The complete call removes the entry.
  EXPECT_EQ(state_->pending_approvals->lock()->count("agt-req-1"), 0u);
}

TEST_F(PageCommands, ExtraKeysAreIgnoredAndEmptyTextIsAccepted) {
  // Unknown keys are ignored, and so are extras of any type.
  EXPECT_EQ(call("forget_device", {{"deviceId", "a"}, {"deviceName", "ignored"}, {"x", {1, 2}}}), "null");
  // Empty strings are valid text, so the block is stored with an empty id.
  EXPECT_EQ(call("block_device", {{"deviceId", ""}, {"deviceName", ""}}), "null");
  const auto blocked = state_->blocked_devices->lock()->devices;
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].device_id, "");
}

// Gives the path's UTF-8 text, the form in which the error messages are compared.
std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

TEST_F(PageCommands, AFailedSaveIsRejectedNamingTheFileAndTheChangeIsKept) {
  // A regular file where the data folder's parent should be: no one, root included, can
  // make the folder.
  write_bytes(folder_ / "blocker", "");
  const auto data = folder_ / "blocker" / "data";
  // Loading succeeds with nothing on disk and yields a state to change.
  auto state = load_agent_state(data);
  // Seeds known devices p1 and p2, blocked device b1 and one manual app, so that each row has
  // something to change.
  state->known_devices->lock()->devices = {{"p1", "Phone", std::string(64, 'a')}, {"p2", "Other", std::string(64, 'b')}};
  state->blocked_devices->lock()->devices = {{"b1", "Blocked", 5}};
  state->manual_apps->lock()->apps = {{"C:\\Old.exe", "Old", "manual", std::nullopt}};

  // Each row names the file whose save must fail for that command.
  struct Row {
    const char* command;
    Json args;
    const char* file;
  };
  // remove_manual_app with a lower-case id still removes C:\Old.exe, as the list read later holds
  // only New.
  const Row rows[] = {
      {"set_auto_listen", {{"enabled", false}}, "settings.json"},
      {"set_autostart", {{"enabled", false}}, "settings.json"},
      {"add_manual_app", {{"appId", "C:\\New.exe"}, {"name", "New"}}, "manual_apps.json"},
      {"remove_manual_app", {{"appId", "c:\\old.exe"}}, "manual_apps.json"},
      {"forget_device", {{"deviceId", "p1"}}, "known_devices.json"},
      {"block_device", {{"deviceId", "p3"}, {"deviceName", "Third"}}, "blocked_devices.json"},
      {"unblock_device", {{"deviceId", "b1"}}, "blocked_devices.json"},
      // Both lists change; the first failure is the answer.
      {"deny_and_block", {{"requestId", "agt-req-9"}, {"deviceId", "p2"}, {"deviceName", "Other"}}, "known_devices.json"},
  };
  for (const Row& row : rows) {
    const std::string answer = call(row.command, row.args, state.get());
    // The rejection names the file that could not be saved and then the folder that could not be
    // made. The system's reason after the final colon is not compared.
    EXPECT_THAT(answer, ::testing::StartsWith("ERR:Could not save \"" + text_of(data / row.file) +
                                              "\": Could not create folder \"" + text_of(folder_ / "blocker") + "\": "))
        << row.command;
  }
  // Every change took effect in memory and was announced.
  EXPECT_EQ(call("get_settings", Json::object(), state.get()), R"({"autostart":false,"autoListen":false})");
  // Old is removed and New is added even though neither save succeeded.
  EXPECT_EQ(call("list_manual_apps", Json::object(), state.get()), R"([{"appId":"C:\\New.exe","name":"New"}])");
  // p1 was forgotten and p2 was dropped by deny_and_block.
  EXPECT_EQ(call("get_known_devices", Json::object(), state.get()), "[]");
  // b1 is unblocked, and both p2 and p3 are blocked.
  EXPECT_EQ(call("list_blocked_devices", Json::object(), state.get()),
            R"([{"deviceId":"p2","deviceName":"Other"},{"deviceId":"p3","deviceName":"Third"}])");
  // manual-apps-changed was emitted despite the failed save.
  EXPECT_THAT(shell_->events(), ::testing::Contains(FakeShell::Event{"manual-apps-changed", "null"}));

  // Once the folder can be made, the next save of each file writes what memory holds.
  std::filesystem::remove(folder_ / "blocker");
  // This call writes settings.json with the value already held in memory.
  EXPECT_EQ(call("set_auto_listen", {{"enabled", false}}, state.get()), "null");
  EXPECT_EQ(call("add_manual_app", {{"appId", "C:\\New.exe"}, {"name", "New"}}, state.get()), "null");
  EXPECT_EQ(call("forget_device", {{"deviceId", "none"}}, state.get()), "null");  // nothing removed, nothing written
  EXPECT_EQ(call("block_device", {{"deviceId", "p3"}, {"deviceName", "Third"}}, state.get()), "null");
  // Reloading from disk shows only what the repeated calls wrote.
  auto reloaded = load_agent_state(data);
  EXPECT_FALSE(reloaded->settings->lock()->auto_listen);
  // Only New survives, as memory held.
  EXPECT_EQ(reloaded->manual_apps->lock()->apps.size(), 1u);
  // Blocking p3 again did not duplicate it, so the two entries are p2 and p3.
  EXPECT_EQ(reloaded->blocked_devices->lock()->devices.size(), 2u);
  // known_devices.json was never written, because the forget matched nothing.
  EXPECT_FALSE(std::filesystem::exists(data / "known_devices.json"));
}

TEST_F(PageCommands, CommandsThatNeedTheStateAreRejectedBeforeSetup) {
  // With no state, every command that reads or changes it is rejected with an error naming `state`
  // and the command.
  PageContext ctx{shell_, nullptr, nullptr};
  for (const char* name : {"get_status", "start_agent", "add_manual_app", "get_settings"}) {
    std::optional<std::string> error;
    // A rejection sets error to its text, while success sets it to empty, which would fail the
    // substring checks.
    handle_page_call(ctx, name, Json::object(), [&](Result<std::string> r) { error = r ? "" : r.error(); });
    ASSERT_TRUE(error.has_value()) << name;
    EXPECT_THAT(*error, ::testing::HasSubstr("`state`")) << name;
    EXPECT_THAT(*error, ::testing::HasSubstr(name));
  }
  // Commands without the state still work.
  std::optional<std::string> shown;
  // show_window needs only the shell, so it answers null even without a state.
  handle_page_call(ctx, "show_window", Json::object(), [&](Result<std::string> r) { shown = r ? *r : r.error(); });
  EXPECT_EQ(shown, "null");
}

}  // namespace
}  // namespace quorvane
