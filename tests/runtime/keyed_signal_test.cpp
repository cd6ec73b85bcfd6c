/*
 * Checks KeyedSignal's routing. Receivers listen on a key, and a send wakes only the current
 * receiver of that key, returning whether one was there. Each wake-up is taken once. A second
 * listen on the same key takes it over from the first. A receiver's attached notifier is signalled
 * on send, so a handler bound to an io_context runs. A default-constructed signal accepts calls
 * but never has a receiver.
 */
#include "runtime/keyed_signal.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::rt {
namespace {

TEST(KeyedSignal, ASendWakesOnlyTheReceiverOfItsKey) {
  const auto signal = KeyedSignal<int>::create();
  std::vector<KeyedSignal<int>::Receiver> receivers;
  // One hundred keys show that a send picks its own key and wakes none of its neighbours.
  for (int key = 0; key < 100; ++key) receivers.push_back(signal.listen(key));
  EXPECT_TRUE(signal.send(42));
  for (int key = 0; key < 100; ++key) EXPECT_EQ(receivers[key].ready(), key == 42) << key;
  EXPECT_TRUE(receivers[42].take());
  EXPECT_FALSE(receivers[42].ready());
  // take returns true only once per send, because the first take clears the flag.
  EXPECT_FALSE(receivers[42].take()) << "taken once";
}

TEST(KeyedSignal, SendsToNobodyAreDropped) {
  const auto signal = KeyedSignal<std::string>::create();
  EXPECT_FALSE(signal.send("early")) << "nobody listens yet";
  auto early = signal.listen("early");
  EXPECT_FALSE(early.ready()) << "a receiver sees only what is sent after it listens";
  {
    auto gone = signal.listen("gone");
  }
  // The receiver was destroyed at the end of its scope, so a send for its key finds nobody and
  // returns false.
  EXPECT_FALSE(signal.send("gone"));
  EXPECT_FALSE(KeyedSignal<std::string>{}.send("early")) << "no receivers at all";
  EXPECT_FALSE(KeyedSignal<std::string>{}.listen("early").ready());
}

TEST(KeyedSignal, ANewerReceiverTakesTheKeyOver) {
  const auto signal = KeyedSignal<int>::create();
  auto older = signal.listen(1);
  auto newer = signal.listen(1);
  EXPECT_TRUE(signal.send(1));
  EXPECT_TRUE(newer.ready());
  // Only the newest receiver of a key is woken, and the older one gets nothing.
  EXPECT_FALSE(older.ready());
  // The older one going away leaves the newer one listening.
  { auto gone = std::move(older); }
  EXPECT_TRUE(newer.take());
  // After the older receiver is destroyed, the key still routes to the newer one, so that
  // destruction did not drop the key.
  EXPECT_TRUE(signal.send(1));
  EXPECT_TRUE(newer.ready());
}

TEST(KeyedSignal, SendSignalsTheAttachedNotifier) {
  const auto signal = KeyedSignal<int>::create();
  auto mine = signal.listen(1);
  auto other = signal.listen(2);
  auto mine_notifier = std::make_shared<Notifier>();
  auto other_notifier = std::make_shared<Notifier>();
  mine.attach(mine_notifier);
  other.attach(other_notifier);
  boost::asio::io_context io;
  bool woke = false;
  mine_notifier->wait(boost::asio::bind_executor(io, [&] { woke = true; }));
  bool other_woke = false;
  other_notifier->wait(boost::asio::bind_executor(io, [&] { other_woke = true; }));
  signal.send(1);
  // run returns once the queued handlers finish, and only the handler waiting on key 1's notifier
  // was dispatched.
  io.run();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(other_woke);
}

}  // namespace
}  // namespace quorvane::rt
