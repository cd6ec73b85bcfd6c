// The runtime's workers: each runs a context of its own on one thread, and new connections
// take the workers' contexts in turn, so that an event wakes only the thread it belongs to.

#include "runtime/runtime.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>
#include <vector>

namespace quorvane::rt {
namespace {

namespace net = boost::asio;

// The thread that runs what is posted to the context, and whether what that handler posts
// in turn runs on the same thread.
std::pair<std::thread::id, bool> thread_of(net::io_context& io) {
  std::promise<std::pair<std::thread::id, bool>> answer;
  net::post(io, [&] {
    const auto first = std::this_thread::get_id();
    net::post(io, [&, first] { answer.set_value({first, std::this_thread::get_id() == first}); });
  });
  return answer.get_future().get();
}

TEST(Runtime, ConnectionsTakeTheWorkersInTurnEachOnAThreadOfItsOwn) {
  Runtime runtime(3);
  ASSERT_EQ(runtime.worker_count(), 3u);
  std::vector<net::io_context*> order;
  for (int i = 0; i < 6; ++i) order.push_back(&runtime.connection_io());
  EXPECT_EQ(order[0], &runtime.io()) << "the first worker takes connections too";
  EXPECT_EQ(std::set<net::io_context*>(order.begin(), order.begin() + 3).size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(order[i], order[i + 3]);

  std::set<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) {
    const auto [thread, stays] = thread_of(*order[i]);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_TRUE(stays) << "what a worker's handler posts runs on that worker";
    EXPECT_EQ(thread_of(*order[i]).first, thread) << "one thread per context";
    threads.insert(thread);
  }
  EXPECT_EQ(threads.size(), 3u);
}

TEST(Runtime, OneWorkerServesEverything) {
  Runtime runtime(1);
  EXPECT_EQ(&runtime.connection_io(), &runtime.io());
  EXPECT_EQ(&runtime.connection_io(), &runtime.io());
  EXPECT_TRUE(thread_of(runtime.io()).second);
}

}  // namespace
}  // namespace quorvane::rt
