#include "system/window_event_slot.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(WindowEventSlot, AnOldTicketLeavesTheNewerCallbackInPlace) {
  WindowEventSlot slot;
  int first = 0, second = 0;
  slot.call();  // empty: nothing happens
  const auto old_ticket = slot.fill([&] { ++first; });
  slot.call();
  const auto new_ticket = slot.fill([&] { ++second; });
  slot.clear(old_ticket);  // the old hook stops after the new one started
  slot.call();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  slot.clear(new_ticket);
  slot.call();
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace quorvane
