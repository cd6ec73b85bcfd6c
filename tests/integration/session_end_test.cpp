// The runtime stopping with sessions open (the process ending, an embedding host tearing
// down) destroys the sessions without resuming them: each still runs its teardown, so the
// count and the page do not go on showing connections that no longer exist. The agent core
// runs in this process here, with a real phone over loopback.

#include "agent_process.hpp"
#include "core/fake_shell.hpp"
#include "core/test_folder.hpp"
#include "core/net/server.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quorvane::testing {
namespace {

TEST(SessionFault, TheRuntimeStoppingRunsTheTeardownOfOpenSessions) {
  if (AgentProcess::is_wine()) GTEST_SKIP() << "the core in this (Linux) process";
  auto shell = std::make_shared<FakeShell>();
  AgentState state(TrustStore{}, BlockList{}, ManualAppStore{}, SettingsStore{});
  auto runtime = std::make_unique<rt::Runtime>(2);
  ASSERT_TRUE(start_server(shell, state, *runtime));
  {
    Phone first;
    Phone second;
    first.command("a", "list_apps");
    EXPECT_EQ(first.next()["payload"]["code"], "unauthorized");
    second.command("b", "list_apps");
    EXPECT_EQ(second.next()["payload"]["code"], "unauthorized");
    EXPECT_EQ(state.connection_count->load(), 2u);
    runtime.reset();
  }
  EXPECT_EQ(state.connection_count->load(), 0u);
  const auto events = shell->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (FakeShell::Event{"agent-connections", R"({"count":0})"}));
  EXPECT_TRUE(stop_agent(shell, state));
}

// A pairing request whose wait ends by an error (here the page's event failing) takes its
// entry among the waiting requests with it: a leaked one would hold one of the few places
// for waiting requests until the server stops.
TEST(SessionFault, AnApprovalWaitEndedByAnErrorLeavesNoPendingEntry) {
  if (AgentProcess::is_wine()) GTEST_SKIP() << "the core in this (Linux) process";
  TestFolder dir;
  auto shell = std::make_shared<FakeShell>();
  shell->throw_on_event = "pairing-request";
  AgentState state(TrustStore{dir / "known_devices.json", {}}, BlockList{dir / "blocked_devices.json", {}},
                   ManualAppStore{}, SettingsStore{dir / "settings.json"});
  rt::Runtime runtime(2);
  ASSERT_TRUE(start_server(shell, state, runtime));
  {
    Phone phone;
    phone.handshake("phone-x", "Pixel");
    EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
    EXPECT_TRUE(phone.ws().wait_closed(20s)) << "the session ends by the error";
  }
  EXPECT_TRUE(state.pending_approvals->lock()->empty());
  EXPECT_TRUE(stop_agent(shell, state));
}

}  // namespace
}  // namespace quorvane::testing
