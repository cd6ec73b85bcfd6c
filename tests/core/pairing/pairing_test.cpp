#include "core/pairing/pairing.hpp"

#include <gtest/gtest.h>

#include "core/test_folder.hpp"

namespace quorvane {
namespace {

TEST(TrustDevice, ReplacesEarlierEntriesWithNewKeyAtTheEnd) {
  TestFolder dir;
  TrustStore store{dir / "known_devices.json", {{"p1", "Old", "old-key"}, {"p2", "Two", "k2"}, {"p1", "Dup", "k3"}}};
  auto key = trust_device(store, "p1", "Pixel");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 64u);
  const std::vector<KnownDevice> expected{{"p2", "Two", "k2"}, {"p1", "Pixel", *key}};
  EXPECT_EQ(store.devices, expected);
  EXPECT_EQ(load_known_devices(store.path).devices, expected);

  auto again = trust_device(store, "p1", "Pixel");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *key);
  EXPECT_EQ(store.devices.back().trust_key, *again);
  EXPECT_EQ(store.devices.size(), 2u);
}

TEST(RefreshDeviceName, WritesOnlyWhenTheNameChanges) {
  TestFolder dir;
  TrustStore store{dir / "known_devices.json", {{"p1", "Pixel", "k1"}, {"p2", "Two", "k2"}, {"p1", "Dup", "k3"}}};
  refresh_device_name(store, "p1", "Pixel");
  refresh_device_name(store, "P1", "Other");
  EXPECT_TRUE(dir.names().empty());  // nothing written

  refresh_device_name(store, "p1", "Pixel 8");
  const std::vector<KnownDevice> expected{{"p1", "Pixel 8", "k1"}, {"p2", "Two", "k2"}, {"p1", "Dup", "k3"}};
  EXPECT_EQ(store.devices, expected);
  EXPECT_EQ(load_known_devices(store.path).devices, expected);
}

}  // namespace
}  // namespace quorvane
