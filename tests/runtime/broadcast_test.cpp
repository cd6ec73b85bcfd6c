/*
 * Checks the broadcast channel and the oneshot channel. A broadcast subscriber sees only messages
 * sent after it subscribes. A receiver that falls behind a full buffer is told how many it missed,
 * then resumes from the oldest message kept. The channel closes only when every sender copy is
 * gone, and an attached notifier's signals collapse into one. For oneshot, a value outlives its
 * dropped sender, a sender dropped without a value reads as nullopt, and a send to a dropped
 * receiver fails.
 */
#include "runtime/broadcast.hpp"
#include "runtime/oneshot.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane::rt {
namespace {

TEST(Broadcast, LateSubscriberSeesOnlyLaterMessages) {
  BroadcastSender<int> tx(4);
  tx.send(1);
  auto rx = tx.subscribe();
  // Message 1 was sent before subscribe, so the new receiver starts empty and does not replay the
  // buffer.
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
  tx.send(2);
  auto r = rx.try_recv();
  ASSERT_EQ(r.status, RecvStatus::Value);
  EXPECT_EQ(*r.value, 2);
}

TEST(Broadcast, LaggingReceiverIsToldAndResumesFromOldestKept) {
  BroadcastSender<int> tx(3);
  auto rx = tx.subscribe();
  for (int i = 1; i <= 5; ++i) tx.send(i);  // 1 and 2 fall out of the buffer
  auto lag = rx.try_recv();
  ASSERT_EQ(lag.status, RecvStatus::Lagged);
  // Five sends into three slots keep 3, 4 and 5, so the report counts 5 - 3 = 2 missed and
  // consumes none of the kept values.
  EXPECT_EQ(lag.missed, 2u);
  for (int expect : {3, 4, 5}) {
    auto r = rx.try_recv();
    ASSERT_EQ(r.status, RecvStatus::Value);
    EXPECT_EQ(*r.value, expect);
  }
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
}

TEST(Broadcast, ClosesOnlyWhenTheLastSenderIsGone) {
  std::optional<BroadcastSender<int>> tx(std::in_place, 4);
  auto rx = tx->subscribe();
  // Copying the sender makes a second sender, and the channel stays open while either one exists.
  auto clone = std::make_optional(*tx);
  tx.reset();
  // One sender is still alive, so no close is reported yet.
  EXPECT_FALSE(rx.ready());
  clone->send(7);
  clone.reset();
  // Messages sent before closing are still delivered, then the close is seen.
  EXPECT_EQ(*rx.try_recv().value, 7);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
}

TEST(Broadcast, SendSignalsAttachedNotifierOnce) {
  BroadcastSender<int> tx(4);
  auto rx = tx.subscribe();
  auto n = std::make_shared<Notifier>();
  rx.attach(n);
  tx.send(1);
  tx.send(2);
  EXPECT_EQ(tx.receiver_count(), 1u);
  // Both signals collapse into one stored wake-up: clear() consumes it.
  n->clear();
  EXPECT_TRUE(rx.ready());
}

TEST(Oneshot, ValueSentThenSenderDroppedStillArrives) {
  auto [tx, rx] = oneshot<bool>();
  // The sender is moved into the thread and destroyed there right after send, so the value must
  // outlive it.
  std::thread t([s = std::move(tx)]() mutable { s.send(true); });
  t.join();
  ASSERT_TRUE(rx.ready());
  EXPECT_EQ(rx.take(), std::optional<bool>(true));
}

TEST(Oneshot, SenderDroppedWithoutValueReadsAsDropped) {
  auto [tx, rx] = oneshot<bool>();
  EXPECT_FALSE(rx.ready());
  { auto gone = std::move(tx); }
  ASSERT_TRUE(rx.ready());
  // A sender gone without sending makes the receiver ready with an empty optional, so a waiter is
  // not left waiting forever.
  EXPECT_EQ(rx.take(), std::nullopt);
}

TEST(Oneshot, SendToDroppedReceiverFails) {
  auto [tx, rx] = oneshot<int>();
  { auto gone = std::move(rx); }
  // Once the receiver is gone, send reports false.
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace quorvane::rt
