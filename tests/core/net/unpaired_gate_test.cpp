#include "core/net/limits.hpp"
#include "core/net/unpaired_gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

// Admissions that note which of them were closed for room.
struct Connections {
  std::shared_ptr<UnpairedGate> gate = std::make_shared<UnpairedGate>();
  std::vector<UnpairedGate::Admission> held;
  std::vector<int> closed;

  std::size_t admit(const std::string& address) {
    const int index = static_cast<int>(held.size());
    held.push_back(gate->admit(address, [this, index] { closed.push_back(index); }));
    return held.size() - 1;
  }
};

TEST(UnpairedGate, TheOldestMakesRoomItsOwnAddressFirstAndAWaitingRequestNever) {
  Connections c;
  c.admit("10.0.0.1");  // 0: will wait for the user
  ASSERT_TRUE(c.gate->begin_prompt("10.0.0.1", c.held[0].ticket()));
  for (std::size_t i = 1; i < kMaxUnpairedPerAddress; ++i) c.admit("10.0.0.1");
  EXPECT_TRUE(c.closed.empty());
  c.admit("10.0.0.1");
  EXPECT_EQ(c.closed, std::vector<int>{1}) << "the address's oldest that does not wait";

  while (c.gate->size() < kMaxUnpaired) c.admit("10.0.0." + std::to_string(2 + c.held.size() % 50));
  c.closed.clear();
  c.admit("10.0.0.99");
  EXPECT_EQ(c.closed, std::vector<int>{2}) << "the oldest that does not wait of the address that holds the most";
  EXPECT_EQ(c.gate->size(), kMaxUnpaired);

  c.held[3].leave();  // paired: no longer counted, never closed for room
  c.admit("10.0.0.98");
  c.closed.clear();
  c.admit("10.0.0.97");
  EXPECT_EQ(c.closed, std::vector<int>{4});

  c.gate->end_prompt("10.0.0.1", c.held[0].ticket());
  c.closed.clear();
  EXPECT_TRUE(c.gate->close_oldest());
  EXPECT_EQ(c.closed, std::vector<int>{0}) << "no longer waiting: the oldest again";
}

TEST(UnpairedGate, AFloodFromManyAddressesMakesRoomFromTheAddressThatHoldsTheMost) {
  Connections c;
  c.admit("10.0.1.1");  // 0: a phone between its steps, alone on its address
  for (std::size_t i = 0; i < 10 * kMaxUnpaired; ++i) c.admit("10.0.0." + std::to_string(i % 48));
  EXPECT_EQ(c.gate->size(), kMaxUnpaired);
  EXPECT_EQ(std::count(c.closed.begin(), c.closed.end(), 0), 0) << "the phone is never closed for the flood";

  // One connection from each of as many addresses as there is room for: all hold as many,
  // and the oldest goes.
  Connections spread;
  for (std::size_t i = 0; i <= kMaxUnpaired; ++i) spread.admit("10.1.0." + std::to_string(i));
  EXPECT_EQ(spread.closed, std::vector<int>{0});
}

TEST(UnpairedGate, OneAddressGetsOnlyItsShareOfWaitingRequests) {
  UnpairedGate gate;
  for (std::size_t i = 0; i < kMaxWaitingApprovalsPerAddress; ++i) EXPECT_TRUE(gate.begin_prompt("10.0.0.1", 0));
  EXPECT_FALSE(gate.begin_prompt("10.0.0.1", 0));
  EXPECT_TRUE(gate.begin_prompt("10.0.0.2", 0)) << "another address still gets a prompt";
  gate.end_prompt("10.0.0.1", 0);
  EXPECT_TRUE(gate.begin_prompt("10.0.0.1", 0));
}

TEST(UnpairedGate, AdmitsAndLeavesFromManyThreads) {
  auto gate = std::make_shared<UnpairedGate>();
  std::atomic<int> closed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<UnpairedGate::Admission> mine;
      for (int i = 0; i < 500; ++i) {
        mine.push_back(gate->admit("10.0.0." + std::to_string(t), [&] { ++closed; }));
        if (i % 3 == 0) mine.erase(mine.begin());
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(gate->size(), 0u);
  EXPECT_GT(closed.load(), 0);
}

}  // namespace
}  // namespace quorvane
