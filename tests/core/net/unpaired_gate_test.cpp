/*
 * Exercises a gate that limits unpaired connections in total and per address, and also limits
 * waiting prompts across addresses. When a new connection would go over a limit, the gate calls
 * the close callback of one held connection. That is the oldest connection of the address that
 * holds the most, skipping any that wait on a prompt or have left. Prompts follow their own share
 * rule across addresses, and a prompt that takes a place withdraws another through its callback.
 * The Connections and Prompts helpers record which callbacks ran, so each test compares them with
 * the expected indices or names.
 */
#include "core/net/limits.hpp"
#include "core/net/unpaired_gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

// Admissions that note which of them were closed for room.
struct Connections {
  std::shared_ptr<UnpairedGate> gate = std::make_shared<UnpairedGate>();
  // Admissions are kept here so they stay held; an admission's index in this vector is the number
  // its close callback pushes into closed.
  std::vector<UnpairedGate::Admission> held;
  std::vector<int> closed;

  std::size_t admit(const std::string& address) {
    // The index is taken before the push, so it equals the position the new admission gets, which
    // is also what admit returns.
    const int index = static_cast<int>(held.size());
    held.push_back(gate->admit(address, [this, index] { closed.push_back(index); }));
    return held.size() - 1;
  }
};

TEST(UnpairedGate, TheOldestMakesRoomItsOwnAddressFirstAndAWaitingRequestNever) {
  Connections c;
  c.admit("10.0.0.1");  // 0: will wait for the user
  // Passing admission 0's ticket marks that connection as waiting on a prompt, which keeps it from
  // being closed for room.
  const auto prompt = c.gate->begin_prompt("10.0.0.1", c.held[0].ticket(), [] {});
  ASSERT_TRUE(prompt.has_value());
  for (std::size_t i = 1; i < kMaxUnpairedPerAddress; ++i) c.admit("10.0.0.1");
  EXPECT_TRUE(c.closed.empty());
  // This is one over the per-address limit. Since 0 waits, the address's next oldest, index 1, is
  // closed.
  c.admit("10.0.0.1");
  EXPECT_EQ(c.closed, std::vector<int>{1}) << "the address's oldest that does not wait";

  while (c.gate->size() < kMaxUnpaired) c.admit("10.0.0." + std::to_string(2 + c.held.size() % 50));
  c.closed.clear();
  c.admit("10.0.0.99");
  EXPECT_EQ(c.closed, std::vector<int>{2}) << "the oldest that does not wait of the address that holds the most";
  EXPECT_EQ(c.gate->size(), kMaxUnpaired);

  c.held[3].leave();  // paired: no longer counted, never closed for room
  // Leaving freed a place, so this admission fills it without closing anything.
  c.admit("10.0.0.98");
  c.closed.clear();
  // The gate is full again. 3 has left and is skipped, so 4 is the oldest that can be closed.
  c.admit("10.0.0.97");
  EXPECT_EQ(c.closed, std::vector<int>{4});

  c.gate->end_prompt(*prompt);
  c.closed.clear();
  // With its prompt ended, 0 counts like any other connection and, being oldest, is the one
  // close_oldest picks.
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
  // This makes kMaxUnpaired + 1 addresses with one connection each. The last admission finds every
  // address tied at one and closes index 0, the oldest.
  for (std::size_t i = 0; i <= kMaxUnpaired; ++i) spread.admit("10.1.0." + std::to_string(i));
  EXPECT_EQ(spread.closed, std::vector<int>{0});
}

// Waiting requests, each named "<address>#<n>" for the n-th of its address, that note which
// of them were withdrawn.
struct Prompts {
  UnpairedGate gate;
  std::map<std::string, int> asked;
  std::map<std::string, std::uint64_t> ids;
  std::vector<std::string> withdrawn;

  // The counter is bumped before begin_prompt, so every call, granted or refused, uses up the next
  // name for its address; only granted prompts get an id for end_prompt.
  bool ask(const std::string& address) {
    const std::string name = address + "#" + std::to_string(asked[address]++);
    auto id = gate.begin_prompt(address, 0, [this, name] { withdrawn.push_back(name); });
    if (id) ids[name] = *id;
    return id.has_value();
  }
};

TEST(UnpairedGate, PromptsAreSharedOutAcrossAddresses) {
  using Waiting = std::vector<std::pair<std::string, int>>;  // how many each address asks, in turn
  auto even = [](int addresses, int each) {
    Waiting w;
    for (int a = 0; a < addresses; ++a) w.emplace_back(std::string(1, static_cast<char>('a' + a)), each);
    return w;
  };
  struct Case {
    const char* what;
    Waiting waiting;
    std::string newcomer;
    bool prompted;
    std::vector<std::string> withdrawn;
  };
  // Sixteen prompts fill the gate here. The cases expect a newcomer to take a place only when the
  // busiest address holds at least two more than it, withdrawing the newest prompt of the busiest
  // addresses. For example, e with one against four withdraws c#3, while d with three against
  // four, or z with none against sixteen singles, is refused.
  const Case cases[] = {
      {"room left", {{"a", 4}, {"b", 3}}, "c", true, {}},
      {"the address has its share", {{"a", 4}}, "a", false, {}},
      {"four addresses hold all, another holds none", even(4, 4), "z", true, {"d#3"}},
      {"four addresses hold nearly all, another holds one", {{"a", 4}, {"b", 4}, {"c", 4}, {"d", 3}, {"e", 1}}, "e",
       true, {"c#3"}},
      {"the busiest holds only one more", {{"a", 4}, {"b", 4}, {"c", 4}, {"d", 3}, {"e", 1}}, "d", false, {}},
      {"eight addresses hold two each, another holds none", even(8, 2), "z", true, {"h#1"}},
      {"eight addresses hold two each, one of them asks", even(8, 2), "a", false, {}},
      {"sixteen addresses hold one each", even(16, 1), "z", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prompts p;
    for (const auto& [address, count] : c.waiting)
      for (int i = 0; i < count; ++i) ASSERT_TRUE(p.ask(address));
    EXPECT_EQ(p.ask(c.newcomer), c.prompted);
    EXPECT_EQ(p.withdrawn, c.withdrawn);
  }

  // A withdrawn request's end changes nothing; the next request from an address that holds
  // none takes the place of another.
  Prompts p;
  for (const auto& [address, count] : even(4, 4))
    for (int i = 0; i < count; ++i) ASSERT_TRUE(p.ask(address));
  ASSERT_TRUE(p.ask("y"));
  // d#3 was already withdrawn when y took its place, so ending it frees nothing and the gate stays
  // full.
  p.gate.end_prompt(p.ids.at("d#3"));
  EXPECT_FALSE(p.ask("d")) << "d holds three, the busiest four";
  // z holds none against four, so it takes a place and withdraws c#3, the newest of the addresses
  // still at four.
  EXPECT_TRUE(p.ask("z"));
  EXPECT_EQ(p.withdrawn, (std::vector<std::string>{"d#3", "c#3"}));
  p.gate.end_prompt(p.ids.at("a#0"));
  // Ending a#0, a prompt still in place, really frees a place, so d is granted without withdrawing
  // anyone.
  EXPECT_TRUE(p.ask("d")) << "room again";
  EXPECT_EQ(p.withdrawn.size(), 2u);
}

TEST(UnpairedGate, AdmitsAndLeavesFromManyThreads) {
  auto gate = std::make_shared<UnpairedGate>();
  std::atomic<int> closed{0};
  std::vector<std::thread> threads;
  // Four threads each admit 500 on their own address and drop the oldest every third step, so each
  // keeps about 333 and the limits force closes. The atomic counter takes callbacks from every
  // thread.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<UnpairedGate::Admission> mine;
      for (int i = 0; i < 500; ++i) {
        mine.push_back(gate->admit("10.0.0." + std::to_string(t), [&] { ++closed; }));
        if (i % 3 == 0) mine.erase(mine.begin());
      }
    });
  for (auto& t : threads) t.join();
  // Every admission left when its thread's vector was destroyed, so the gate counts none.
  EXPECT_EQ(gate->size(), 0u);
  EXPECT_GT(closed.load(), 0);
}

}  // namespace
}  // namespace quorvane
