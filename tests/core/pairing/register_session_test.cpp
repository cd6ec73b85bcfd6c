#include "core/pairing/handshake.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/net/session.hpp"

namespace quorvane {
namespace {

// The parts of a run's context that registering a session reaches.
ServerContext live_sessions_context() {
  ServerContext ctx;
  ctx.live_sessions = make_shared_guarded(LiveSessions{});
  ctx.superseded_tx = rt::KeyedSignal<ConnectionId>::create();
  return ctx;
}

TEST(RegisterSession, ANewerSessionOfADeviceWakesOnlyTheOneItSupersedes) {
  ServerContext ctx = live_sessions_context();
  // A thousand idle phones, each its session listening for being superseded.
  std::vector<rt::KeyedSignal<ConnectionId>::Receiver> idle;
  for (ConnectionId id = 0; id < 1000; ++id) {
    Session session;
    session.connection_id = id;
    idle.push_back(ctx.superseded_tx.listen(id));
    register_session(ctx, session, "phone-" + std::to_string(id));
  }
  Session newer;
  newer.connection_id = 1000;
  auto newer_rx = ctx.superseded_tx.listen(newer.connection_id);
  register_session(ctx, newer, "phone-7");

  EXPECT_TRUE(newer.paired);
  EXPECT_EQ(ctx.live_sessions->lock()->at("phone-7"), 1000u);
  for (ConnectionId id = 0; id < 1000; ++id) EXPECT_EQ(idle[id].ready(), id == 7) << id;
  EXPECT_FALSE(newer_rx.ready());

  // The same session registering its device again supersedes nothing.
  register_session(ctx, newer, "phone-7");
  EXPECT_FALSE(newer_rx.ready());
}

}  // namespace
}  // namespace quorvane
